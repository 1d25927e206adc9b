#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>

// The program's own images: its icon and the company logo. The symbols are in
// widgets/symbols.h.
namespace assets {

// The application icon.
QIcon applicationIcon();

// The company logo `Norcasa`, square, in one colour.
QPixmap norcasaLogo(QSize size, const QColor& color, qreal devicePixelRatio = 1.0);

} // namespace assets
