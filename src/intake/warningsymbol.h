#pragma once

#include <QIcon>

// The warning symbol ("exclamationmark.triangle"): from the desktop's icon theme, else
// the style's own warning image.
QIcon warningSymbol();
