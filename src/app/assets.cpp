#include "assets.h"

#include <array>
#include <QPainter>
#include <QString>
#include <utility>

// Outside any namespace: the macro declares the generated function where it stands.
static void registerQuendaResources()
{
    Q_INIT_RESOURCE(quenda);
}

namespace {

// The resources live in a static library: nothing else pulls them into the program,
// so every accessor registers them first.
void ensureResources()
{
    static const bool registered = [] {
        registerQuendaResources();
        return true;
    }();
    Q_UNUSED(registered);
}

struct Symbol
{
    QStringView name;
    QStringView themeName; // freedesktop icon naming
};

constexpr std::array<Symbol, 5> symbols{{
    {u"gear", u"preferences-system"},
    {u"server.rack", u"network-server"},
    {u"plus.circle.fill", u"list-add"},
    {u"doc.text.fill", u"x-office-document"},
    {u"magnifyingglass", u"edit-find"},
}};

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
        painter.fillRect(pixmap.rect(), color);
    }
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

} // namespace

namespace assets {

QIcon applicationIcon()
{
    ensureResources();
    return QIcon::fromTheme(QStringLiteral("quenda"), QIcon(QStringLiteral(":/quenda/quenda.svg")));
}

QIcon symbolImage(QStringView name)
{
    ensureResources();
    for (const Symbol& symbol : symbols) {
        if (symbol.name == name) {
            const QIcon bundled(QStringLiteral(":/quenda/symbols/") + name.toString() +
                                QStringLiteral(".svg"));
            return QIcon::fromTheme(symbol.themeName.toString(), bundled);
        }
    }
    return {};
}

QPixmap tintedSymbol(QStringView name, QSize size, const QColor& color, qreal devicePixelRatio)
{
    return tinted(symbolImage(name), size, color, devicePixelRatio);
}

QPixmap norcasaLogo(QSize size, const QColor& color, qreal devicePixelRatio)
{
    ensureResources();
    return tinted(QIcon(QStringLiteral(":/quenda/norcasa.svg")), size, color, devicePixelRatio);
}

} // namespace assets
