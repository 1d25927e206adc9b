#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QStringView>

// The program's images. Symbols come from the desktop's icon theme when it has them,
// else from the bundled drawings, so they show on a bare system as well.
namespace assets {

// The application icon.
QIcon applicationIcon();

// A symbol by its name: "gear", "server.rack", "plus.circle.fill", "doc.text.fill",
// "magnifyingglass". An unknown name gives a null icon.
QIcon symbolImage(QStringView name);

// The symbol drawn in one colour at `size` (logical pixels), for the given screen scale.
QPixmap tintedSymbol(QStringView name, QSize size, const QColor& color, qreal devicePixelRatio = 1.0);

// The company logo `Norcasa`, square, in one colour.
QPixmap norcasaLogo(QSize size, const QColor& color, qreal devicePixelRatio = 1.0);

} // namespace assets
