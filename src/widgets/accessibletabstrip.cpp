/*
 * Shows a tab bar as a list whose children are made on demand, one for each position, and
 * registered with QAccessible. m_children keeps their ids in tab order; lookups by point and by
 * focus find an index and go through child(), so a position keeps the same interface. The ids are
 * released in the destructor.
 */
#include "accessibletabstrip.h"

#include "accessibletab.h"

#include <QTabBar>

AccessibleTabStrip::AccessibleTabStrip(QTabBar* bar)
    : QAccessibleWidget(bar, QAccessible::PageTabList)
{}

AccessibleTabStrip::~AccessibleTabStrip()
{
    // The accessibility cache owns registered interfaces, so they are removed by id, not deleted
    // directly.
    for (const QAccessible::Id id : std::as_const(m_children))
        QAccessible::deleteAccessibleInterface(id);
}

QTabBar* AccessibleTabStrip::bar() const
{
    return static_cast<QTabBar*>(object());
}

int AccessibleTabStrip::childCount() const
{
    return bar()->count();
}

QAccessibleInterface* AccessibleTabStrip::child(int index) const
{
    if (index < 0 || index >= bar()->count())
        return nullptr;
    // Made once per position and kept by the cache; a tab that goes reports itself
    // invalid through its index.
    while (m_children.size() <= index) {
        // Filling the gaps keeps list position equal to tab index: a first request for child 2
        // makes 0, 1 and 2.
        auto* tab = new AccessibleTab(bar(), int(m_children.size()));
        m_children.append(QAccessible::registerAccessibleInterface(tab));
    }
    return QAccessible::accessibleInterface(m_children.at(index));
}

int AccessibleTabStrip::indexOfChild(const QAccessibleInterface* child) const
{
    const auto* tab = dynamic_cast<const AccessibleTab*>(child);
    return tab && tab->bar() == bar() && tab->index() < bar()->count() ? tab->index() : -1;
}

QAccessibleInterface* AccessibleTabStrip::childAt(int x, int y) const
{
    const QPoint local = bar()->mapFromGlobal(QPoint(x, y));
    const int index = bar()->tabAt(local);
    return index >= 0 ? child(index) : nullptr;
}

QAccessibleInterface* AccessibleTabStrip::focusChild() const
{
    return bar()->hasFocus() && bar()->currentIndex() >= 0 ? child(bar()->currentIndex()) : nullptr;
}

QString AccessibleTabStrip::text(QAccessible::Text t) const
{
    return QAccessibleWidget::text(t);
}
