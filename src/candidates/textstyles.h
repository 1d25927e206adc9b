#pragma once

#include <QColor>
#include <QFont>

// The few text styles the candidate views use, derived from the application font so
// they follow the desktop's size.
namespace textstyles {

QFont headline();
QFont subheadline();
// Large title with heavy weight, as on the drop overlay.
QFont largeTitleHeavy();
// Colour emoji at a pixel size.
QFont emoji(int pixelSize);
// Secondary text: grey that reads on the white panes.
QColor secondaryText();

} // namespace textstyles
