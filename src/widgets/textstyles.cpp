/*
 * Derives fonts from the application font and colours from its palette or fixed values, reading
 * font and palette afresh on each call. scaled() does the resizing for the relative sizes, and
 * elidedLine() bounds the text before measuring it.
 */
#include "textstyles.h"

#include "themecolours.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QStringList>

namespace {

QFont scaled(double factor)
{
    QFont font = QGuiApplication::font();
    // A font set in pixels reports a point size of -1, so its pixel size is scaled instead, never
    // below 8: 9 pixels at 0.82 round to 7 and become 8.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    else
        font.setPixelSize(qMax(8, qRound(font.pixelSize() * factor)));
    return font;
}

} // namespace

namespace textstyles {

QFont headline()
{
    QFont font = QGuiApplication::font();
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont subheadline()
{
    return scaled(0.9);
}

QFont smallestCaption()
{
    return scaled(0.82);
}

QFont largeTitleHeavy()
{
    QFont font = scaled(2.0);
    font.setWeight(QFont::Black);
    return font;
}

QFont emoji(int pixelSize)
{
    QFont font = QGuiApplication::font();
    // The application's family comes second, for characters the emoji font lacks.
    font.setFamilies({QStringLiteral("Noto Color Emoji"), font.family()});
    font.setPixelSize(pixelSize);
    return font;
}

QFont monospaced(const QFont& font)
{
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setStyleHint(QFont::Monospace);
    if (font.pointSizeF() > 0)
        mono.setPointSizeF(font.pointSizeF());
    else
        mono.setPixelSize(font.pixelSize());
    mono.setWeight(font.weight());
    return mono;
}

QColor secondaryText()
{
    return themecolours::secondaryText(QGuiApplication::palette());
}

QColor formSecondaryText()
{
    return themecolours::secondaryText(QGuiApplication::palette());
}

QColor blue()
{
    return QColor(0x00, 0x7a, 0xff);
}

QColor purple()
{
    return QColor(0xaf, 0x52, 0xde);
}

QColor green()
{
    return QColor(0x34, 0xc7, 0x59);
}

QColor orange()
{
    return QColor(0xff, 0x95, 0x00);
}

QColor grey()
{
    return QColor(0x8e, 0x8e, 0x93);
}

QString elidedLine(const QFontMetrics& metrics, const QString& text, int width)
{
    // One character beyond the width is kept: 200 pixels keep 201. A negative width counts as 0.
    const qsizetype most = qsizetype(qMax(width, 0)) + 1;
    if (text.size() <= most)
        return metrics.elidedText(text, Qt::ElideRight, width);
    qsizetype end = most;
    // Cutting between the halves of a surrogate pair would leave a broken character.
    if (text.at(end - 1).isHighSurrogate())
        --end;
    // The added ellipsis marks the cut even if the shortened text happens to fit.
    return metrics.elidedText(text.left(end) + QChar(0x2026), Qt::ElideRight, width);
}

} // namespace textstyles
