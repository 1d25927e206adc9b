/*
 * Builds each style from the current application font on every call, so a later font change shows
 * the next time a style is fetched.
 */
#include "textstyles.h"

#include <QApplication>
#include <QStringList>

namespace textstyles {

QFont headline()
{
    QFont font = QApplication::font();
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont subheadline()
{
    QFont font = QApplication::font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    return font;
}

QFont largeTitleHeavy()
{
    QFont font = QApplication::font();
    font.setPointSizeF(font.pointSizeF() * 2.0);
    font.setWeight(QFont::Black);
    return font;
}

QFont emoji(int pixelSize)
{
    QFont font = QApplication::font();
    // The application family stands second, as the fallback for glyphs the emoji font lacks.
    font.setFamilies({QStringLiteral("Noto Color Emoji"), font.family()});
    font.setPixelSize(pixelSize);
    return font;
}

QColor secondaryText()
{
    return QColor(0x8a, 0x8a, 0x8e);
}

} // namespace textstyles
