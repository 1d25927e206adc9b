/*
 * Judges rendered text by its pixels alone. The measurement counts the colours of an area, takes
 * the commonest as background, ranks the others by their contrast ratio to it and picks the ink
 * from that ranking. The palettes are built afresh on each call, and nothing is shared between
 * calls.
 */
#include "contrast.h"

#include <algorithm>
#include <cmath>
#include <QHash>
#include <QList>
#include <QStyle>
#include <QStyleFactory>

namespace {

// Undoes the sRGB gamma of one 0 to 255 channel; the result runs from 0 to 1, with a straight line
// for the darkest values.
double linear(int value)
{
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& colour)
{
    return 0.2126 * linear(colour.red()) + 0.7152 * linear(colour.green()) + 0.0722 * linear(colour.blue());
}

} // namespace

namespace contrast {

double ratio(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // Lighter over darker, so the order of the arguments does not matter. White on black gives
    // 1.05 / 0.05 = 21, equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::optional<Measure> measure(const QImage& source, const QRect& area)
{
    // One known 32-bit format lets the scan lines be read as QRgb below, whatever the source
    // format.
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    const QRect box = area.intersected(image.rect());
    if (box.isEmpty())
        return std::nullopt;
    QHash<QRgb, int> counts;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        // The top byte is forced to opaque when counting, so that pixels of one colour share one
        // key.
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = box.left(); x <= box.right(); ++x)
            ++counts[line[x] | 0xff000000u];
    }
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    Measure result;
    result.background = QColor(background);
    // The strokes' colours, the most distant from the background first.
    QList<std::pair<double, QRgb>> shades;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.key() == background)
            continue;
        const double apart = ratio(QColor(it.key()), result.background);
        // Shades barely apart from the background are the fringes of the strokes.
        if (apart < 1.3)
            continue;
        // Only shades that passed the threshold count as ink; the fringes are in neither total.
        result.inkPixels += it.value();
        shades.append({apart, it.key()});
    }
    if (shades.isEmpty())
        return std::nullopt;
    std::sort(shades.begin(), shades.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    // The ink is where the most distant tenth of the stroke pixels ends: the solid
    // middle of the strokes, not a stray pixel and not the anti-aliased edges.
    const int tenth = std::max(1, result.inkPixels / 10);
    // With 200 ink pixels the tenth is 20: if the farthest shade has 5 pixels and the next 30, the
    // sum goes 5, then 35, and the second shade is the ink.
    int seen = 0;
    for (const auto& [apart, colour] : shades) {
        seen += counts.value(colour);
        if (seen >= tenth) {
            result.ink = QColor(colour);
            result.ratio = apart;
            break;
        }
    }
    return result;
}

QPalette lightPalette()
{
    QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"));
    // The palette is copied out before the style, which the caller of create owns, is deleted.
    const QPalette palette = fusion->standardPalette();
    delete fusion;
    return palette;
}

QPalette darkPalette()
{
    QPalette dark;
    const QColor window(0x35, 0x35, 0x35);
    const QColor base(0x2a, 0x2a, 0x2a);
    const QColor text(0xee, 0xee, 0xee);
    const QColor disabledText(0x80, 0x80, 0x80);
    dark.setColor(QPalette::Window, window);
    dark.setColor(QPalette::WindowText, text);
    dark.setColor(QPalette::Base, base);
    dark.setColor(QPalette::AlternateBase, QColor(0x42, 0x42, 0x42));
    dark.setColor(QPalette::ToolTipBase, base);
    dark.setColor(QPalette::ToolTipText, text);
    dark.setColor(QPalette::Text, text);
    dark.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0x9a));
    dark.setColor(QPalette::Button, window);
    dark.setColor(QPalette::ButtonText, text);
    dark.setColor(QPalette::BrightText, Qt::red);
    dark.setColor(QPalette::Light, QColor(0x50, 0x50, 0x50));
    dark.setColor(QPalette::Midlight, QColor(0x45, 0x45, 0x45));
    dark.setColor(QPalette::Mid, QColor(0x28, 0x28, 0x28));
    dark.setColor(QPalette::Dark, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::Shadow, QColor(0x14, 0x14, 0x14));
    dark.setColor(QPalette::Link, QColor(0x5e, 0xa8, 0xf0));
    dark.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    // setColor without a group sets the role for all groups, so the disabled colours must come
    // after the general ones or they would be overwritten.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        dark.setColor(QPalette::Disabled, role, disabledText);
    dark.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x50, 0x50, 0x50));
    return dark;
}

} // namespace contrast
