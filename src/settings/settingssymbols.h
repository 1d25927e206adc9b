#pragma once

#include <QColor>
#include <QIcon>
#include <QPainterPath>
#include <QPixmap>
#include <QSize>
#include <QStringView>

// The symbols of the settings panes, drawn as shapes so they take any colour and
// turn smoothly: "arrow.clockwise", "checkmark.circle.fill",
// "exclamationmark.triangle.fill" and "info.circle".
namespace settingssymbols {

// Side of the square the shapes are drawn in; their centre is the turning point.
inline constexpr qreal canvas = 24.0;

// The symbol's shape within the canvas, filled with the winding rule; empty for an
// unknown name.
QPainterPath shape(QStringView name);

// The symbol filled with `color` at `size` logical pixels for the given screen scale.
QPixmap pixmap(QStringView name, QSize size, const QColor& color, qreal devicePixelRatio = 1.0);

// The symbol as an icon in one colour, for buttons.
QIcon icon(QStringView name, const QColor& color);

} // namespace settingssymbols
