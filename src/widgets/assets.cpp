#include "assets.h"

#include "widgets/symbols.h"

#include <QString>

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

} // namespace

namespace assets {

QIcon applicationIcon()
{
    ensureResources();
    return QIcon::fromTheme(QStringLiteral("quenda"), QIcon(QStringLiteral(":/quenda/quenda.svg")));
}

QPixmap norcasaLogo(QSize size, const QColor& color, qreal devicePixelRatio)
{
    ensureResources();
    return symbols::tinted(QIcon(QStringLiteral(":/quenda/norcasa.svg")), size, color, devicePixelRatio);
}

} // namespace assets
