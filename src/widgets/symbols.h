#pragma once

#include <QColor>
#include <QIcon>
#include <QPainterPath>
#include <QPixmap>
#include <QSize>
#include <QStringView>

// The program's symbols, one set for every view. Two kinds:
// - drawn as shapes, so they take any colour and turn smoothly: "arrow.clockwise",
//   "checkmark.circle.fill", "exclamationmark.triangle.fill" and "info.circle";
// - images from the desktop's icon theme when it has them, else the bundled drawings
//   (so they show on a bare system as well): "gear", "server.rack",
//   "plus.circle.fill", "doc.text.fill" and "magnifyingglass".
namespace symbols {

// Side of the square the shapes are drawn in; their centre is the turning point.
inline constexpr qreal canvas = 24.0;

// The symbol's shape within the canvas, filled with the winding rule; empty for an
// unknown name.
QPainterPath shape(QStringView name);

// The drawn symbol filled with `color` at `size` logical pixels for the given screen scale.
QPixmap pixmap(QStringView name, QSize size, const QColor& color, qreal devicePixelRatio = 1.0);

// The drawn symbol as an icon in one colour, for buttons.
QIcon icon(QStringView name, const QColor& color);

// An image symbol by its name; an unknown name gives a null icon.
QIcon image(QStringView name);

// The image symbol drawn in one colour at `size` (logical pixels), for the given screen scale.
QPixmap tintedImage(QStringView name, QSize size, const QColor& color, qreal devicePixelRatio = 1.0);

// Any icon drawn in one colour, keeping its shape.
QPixmap tinted(const QIcon& icon, QSize size, const QColor& color, qreal devicePixelRatio = 1.0);

} // namespace symbols
