#pragma once

#include <optional>
#include <QColor>
#include <QImage>
#include <QPalette>
#include <QRect>

// Contrast of rendered text, measured in the pixels, as a person would see it.
namespace contrast {

// WCAG 2 contrast ratio of two opaque colours, 1 to 21.
double ratio(const QColor& a, const QColor& b);

struct Measure
{
    QColor background; // the commonest colour of the area
    QColor ink;        // the colour of the strokes' solid middle
    int inkPixels = 0; // pixels that are not background
    double ratio = 1.0;
};

// Inside `area` of `image`: the background is the commonest colour; the text is what
// is clearly apart from it, taken where its most distant tenth ends (the solid middle
// of the strokes, not their anti-aliased edges nor a stray pixel). None for an area
// without such pixels.
std::optional<Measure> measure(const QImage& image, const QRect& area);

// Palettes for the screenshot tests: Fusion's own light one, and a dark one as
// desktops ship it (qt6ct's "darker", Breeze Dark).
QPalette lightPalette();
QPalette darkPalette();

} // namespace contrast
