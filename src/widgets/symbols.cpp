/*
 * Supplies symbols by two routes. shape() builds some as vector paths, which pixmap() scales and
 * fills and icon() renders at fixed sizes; image() looks up others as theme icons with a bundled
 * SVG as fallback, which tinted() turns into a single colour. The two sets of names are separate,
 * and an unknown name gives an empty path, a null icon or a transparent pixmap, not an error. The
 * paths are laid out around the centre (12, 12).
 */
#include "symbols.h"

#include <array>
#include <QPainter>
#include <QPainterPathStroker>
#include <QPolygonF>

// Outside any namespace: the macro declares the generated function where it stands.
static void registerSymbolResources()
{
    Q_INIT_RESOURCE(symbols);
}

namespace {

// The resources live in a static library: nothing else pulls them into the program,
// so the image accessor registers them first.
void ensureResources()
{
    static const bool registered = [] {
        registerSymbolResources();
        return true;
    }();
    Q_UNUSED(registered);
}

struct ImageSymbol
{
    QStringView name;
    QStringView themeName; // freedesktop icon naming
};

constexpr std::array<ImageSymbol, 5> imageSymbols{{
    {u"gear", u"preferences-system"},
    {u"server.rack", u"network-server"},
    {u"plus.circle.fill", u"list-add"},
    {u"doc.text.fill", u"x-office-document"},
    {u"magnifyingglass", u"edit-find"},
}};

// Turns a line into the outline of a pen stroke, so it can be filled and joined with or cut from
// other shapes; simplified() merges the overlaps.
QPainterPath stroked(const QPainterPath& path, qreal width)
{
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(path).simplified();
}

QPainterPath circle(QPointF centre, qreal radius)
{
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    return path;
}

QPainterPath roundedBar(const QRectF& rect)
{
    QPainterPath path;
    // Half the width as radius makes both ends full half circles.
    const qreal radius = rect.width() / 2;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

QPainterPath arrowClockwise()
{
    // An open ring turning clockwise: from the top round the left and the bottom up
    // to the right, with the head at the top pointing into the gap.
    const QRectF ring(4.5, 4.5, 15.0, 15.0);
    QPainterPath arc;
    arc.arcMoveTo(ring, 90);
    // Qt measures arcs anticlockwise from three o'clock, so 90 is the top and 90 + 295 ends at 25
    // degrees, leaving a gap of 65 degrees for the head.
    arc.arcTo(ring, 90, 295);
    QPainterPath head;
    head.addPolygon(QPolygonF({QPointF(16.4, 4.5), QPointF(11.4, 0.9), QPointF(11.4, 8.1)}));
    head.closeSubpath();
    return stroked(arc, 2.2).united(head);
}

QPainterPath checkmarkCircleFill()
{
    QPainterPath check;
    check.moveTo(7.4, 12.4);
    check.lineTo(10.6, 15.6);
    check.lineTo(16.6, 8.8);
    // The tick is cut out, not painted, so whatever lies behind shows through it.
    return circle(QPointF(12, 12), 10.5).subtracted(stroked(check, 2.4));
}

// The stroke of width 3.0 reaches 1.5 beyond the edges, so the base drawn at 19.8 ends at 21.3.
// The mark is cut out of this grown body.
QPainterPath exclamationmarkTriangleFill()
{
    QPainterPath triangle;
    triangle.addPolygon(QPolygonF({QPointF(12, 3.2), QPointF(21.4, 19.8), QPointF(2.6, 19.8)}));
    triangle.closeSubpath();
    // Rounded corners: the triangle grown by a round-joined outline.
    const QPainterPath body = triangle.united(stroked(triangle, 3.0));
    const QPainterPath mark = roundedBar(QRectF(10.9, 8.2, 2.2, 7.0)).united(circle(QPointF(12, 17.6), 1.3));
    return body.subtracted(mark);
}

QPainterPath infoCircle()
{
    // Taking the 8.7 disc from the 10.5 one leaves a ring 1.8 thick.
    const QPainterPath ring = circle(QPointF(12, 12), 10.5).subtracted(circle(QPointF(12, 12), 8.7));
    const QPainterPath letter =
        circle(QPointF(12, 7.4), 1.4).united(roundedBar(QRectF(10.9, 10.0, 2.2, 8.0)));
    return ring.united(letter);
}

} // namespace

namespace symbols {

QPainterPath shape(QStringView name)
{
    if (name == u"arrow.clockwise")
        return arrowClockwise();
    if (name == u"checkmark.circle.fill")
        return checkmarkCircleFill();
    if (name == u"exclamationmark.triangle.fill")
        return exclamationmarkTriangleFill();
    if (name == u"info.circle")
        return infoCircle();
    return {};
}

QPixmap pixmap(QStringView name, QSize size, const QColor& color, qreal devicePixelRatio)
{
    // Sized in device pixels: 16 by 16 at ratio 2 gives 32 by 32.
    QPixmap out(size * devicePixelRatio);
    out.fill(Qt::transparent);
    {
        QPainter painter(&out);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(out.width() / canvas, out.height() / canvas);
        painter.fillPath(shape(name), color);
    }
    // Set after painting, since the painter would otherwise scale by the ratio as well.
    out.setDevicePixelRatio(devicePixelRatio);
    return out;
}

QIcon icon(QStringView name, const QColor& color)
{
    QIcon out;
    for (const int side : {16, 24, 32})
        out.addPixmap(pixmap(name, QSize(side, side), color));
    return out;
}

QIcon image(QStringView name)
{
    ensureResources();
    for (const ImageSymbol& symbol : imageSymbols) {
        if (symbol.name == name) {
            const QIcon bundled(QStringLiteral(":/quenda/symbols/") + name.toString() +
                                QStringLiteral(".svg"));
            // The desktop theme's icon comes first; the bundled drawing is used when the theme
            // lacks the name.
            return QIcon::fromTheme(symbol.themeName.toString(), bundled);
        }
    }
    return {};
}

QPixmap tintedImage(QStringView name, QSize size, const QColor& color, qreal devicePixelRatio)
{
    return tinted(image(name), size, color, devicePixelRatio);
}

QPixmap tinted(const QIcon& icon, QSize size, const QColor& color, qreal devicePixelRatio)
{
    QPixmap pixmap(size * devicePixelRatio);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        icon.paint(&painter, QRect(QPoint(0, 0), pixmap.size()));
        // Keep the drawing's shape, take the colour.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // SourceIn weighs the colour by the alpha already painted, so soft edges stay soft and
        // empty areas stay transparent.
        painter.fillRect(pixmap.rect(), color);
    }
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

} // namespace symbols
