#pragma once

#include <QColor>
#include <QFont>

// Type and colours of the settings panes. The type sizes derive from the
// application font so the panes follow the desktop's size.
namespace settingsstyle {

QFont headline();
QFont caption();
// The smallest caption type, as in the model detail panel and its badges.
QFont smallestCaption();
// `font` in a monospaced design, same size and weight.
QFont monospaced(const QFont& font);

// Secondary text: grey that reads on the white sections.
QColor secondaryText();

QColor blue();
QColor purple();
QColor green();
QColor orange();
// The grey behind a model's details (before its opacity is applied).
QColor grey();

} // namespace settingsstyle
