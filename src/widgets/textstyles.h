#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QString>

// The text styles and accent colours of every view. Type sizes derive from the
// application font so the views follow the desktop's size.
namespace textstyles {

QFont headline();
// Smaller type for secondary lines and captions.
QFont subheadline();
// The smallest caption type, as in the model detail panel and its badges.
QFont smallestCaption();
// Large title with heavy weight, as on the drop overlay.
QFont largeTitleHeavy();
// Colour emoji at a pixel size.
QFont emoji(int pixelSize);
// `font` in a monospaced design, same size and weight.
QFont monospaced(const QFont& font);

// Secondary text on the panes and in the settings forms, from the application's
// palette as it is now; a widget that should follow later theme changes takes
// themecolours::useSecondaryText instead.
QColor secondaryText();
QColor formSecondaryText();

QColor blue();
QColor purple();
QColor green();
QColor orange();
// The grey behind a model's details (before its opacity is applied).
QColor grey();

// `text` on one line of `width` pixels, cut at its end with "…" when it does not fit.
// Laying a text out costs its whole length, and a line shows no more characters than
// it has pixels: a text of megabytes is shortened to that before it is measured.
QString elidedLine(const QFontMetrics& metrics, const QString& text, int width);

} // namespace textstyles
