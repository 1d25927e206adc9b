#include "accessibility.h"

#include "accessiblebusyindicator.h"
#include "accessiblereadonlytext.h"
#include "accessibletabstrip.h"

#include <QAccessible>
#include <QTabBar>
#include <QTextEdit>

namespace {

// Asked with every class name of a widget's ancestry, most derived first; answering
// for our own classes leaves Qt's interfaces for everything else.
QAccessibleInterface* interfaceFor(const QString& className, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (className == QLatin1String("TabStrip"))
        return new AccessibleTabStrip(static_cast<QTabBar*>(widget));
    if (className == QLatin1String("ReadOnlyTextView"))
        return new AccessibleReadOnlyText(static_cast<QTextEdit*>(widget));
    if (className == QLatin1String("ProgressSpinner"))
        return new AccessibleBusyIndicator(widget);
    if (className == QLatin1String("SymbolView"))
        return new QAccessibleWidget(widget, QAccessible::Graphic);
    // A plain widget made a window is a window (a frame to the desktop), not the
    // anonymous filler Qt takes it for.
    if (className == QLatin1String("QWidget") && widget->isWindow())
        return new QAccessibleWidget(widget, QAccessible::Window);
    return nullptr;
}

} // namespace

namespace accessibility {

void install()
{
    static const bool installed = [] {
        QAccessible::installFactory(interfaceFor);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace accessibility
