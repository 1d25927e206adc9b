#pragma once

#include <QColor>
#include <QPalette>

class QWidget;

// Colours taken from the palette, so every view reads on light and dark desktops
// alike. Fixed colours stay only where the colour is the message (badges, tags, the
// score bar, the drop overlay); everything else comes from here.
namespace themecolours {

// Body text needs this contrast against its background (WCAG 2, level AA).
inline constexpr double bodyTextContrast = 4.5;
// What the colours aim at: small type is anti-aliased, and its thin strokes reach the
// full colour only in their middle, so the colours keep a margin above the minimum.
inline constexpr double smallTextContrast = bodyTextContrast + 1.5;

// WCAG relative luminance of an opaque colour, 0 (black) to 1 (white).
double luminance(const QColor& colour);
// WCAG contrast ratio of two opaque colours, 1 to 21.
double contrastRatio(const QColor& a, const QColor& b);
// `from` moved towards `to` by `amount` (0 keeps `from`, 1 gives `to`).
QColor mix(const QColor& from, const QColor& to, qreal amount);

// Secondary text: the text colour faded towards the background as far as it still
// reads as body text on it.
QColor secondaryText(const QPalette& palette, QPalette::ColorRole text = QPalette::Text,
                     QPalette::ColorRole background = QPalette::Base);
// `colour` darkened or lightened, keeping its hue, until it reads on `background`.
QColor readableOn(const QColor& colour, const QColor& background, double contrast = smallTextContrast);

// The prominent button: the accent colour under the highlighted text, darkened or
// lightened where the desktop's pair would not read.
QColor prominentFill(const QPalette& palette);

// Paints the widget's foreground role in the secondary colour of its palette, now and
// after every palette change (a switch of the desktop's theme). The background is the
// role the widget stands on.
void useSecondaryText(QWidget* widget, QPalette::ColorRole background = QPalette::Base);

} // namespace themecolours
