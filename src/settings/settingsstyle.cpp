/*
 * Supplies fonts derived from the application's font, so they follow the desktop's size, along
 * with a fixed set of colours.
 */
#include "settingsstyle.h"

#include <QFontDatabase>
#include <QGuiApplication>

namespace {

// A font sized in pixels reports a point size of -1, hence the two branches. At 0.9, 10 points
// become 9; at 0.82, 9 pixels round to 7 and are raised to the minimum of 8.
QFont scaled(double factor)
{
    QFont font = QGuiApplication::font();
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    else
        font.setPixelSize(qMax(8, qRound(font.pixelSize() * factor)));
    return font;
}

} // namespace

namespace settingsstyle {

QFont headline()
{
    QFont font = QGuiApplication::font();
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont caption()
{
    return scaled(0.9);
}

QFont smallestCaption()
{
    return scaled(0.82);
}

// Takes the size from the given font in whichever unit it uses, and its weight, so both match in
// one line.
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
    return QColor(0x6e, 0x6e, 0x73);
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

} // namespace settingsstyle
