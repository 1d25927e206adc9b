#pragma once

#include <QColor>
#include <QFont>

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

} // namespace textstyles
