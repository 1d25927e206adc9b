/*
 * Presents one position of a tab bar to screen readers by asking the bar afresh on each call.
 * Name, rectangle, state and pressing first check isValid(), because this object can outlive its
 * tab and the bar; the window and parent need only the bar.
 */
#include "accessibletab.h"

#include <QWidget>

AccessibleTab::AccessibleTab(QTabBar* bar, int index)
    : m_bar(bar)
    , m_index(index)
{}

bool AccessibleTab::isValid() const
{
    // Validity goes by position: with index 2, removing one of three tabs makes this invalid, and
    // adding one makes it valid again.
    return m_bar && m_index < m_bar->count();
}

QWindow* AccessibleTab::window() const
{
    return m_bar && m_bar->window() ? m_bar->window()->windowHandle() : nullptr;
}

QAccessibleInterface* AccessibleTab::parent() const
{
    return m_bar ? QAccessible::queryAccessibleInterface(m_bar) : nullptr;
}

QString AccessibleTab::text(QAccessible::Text t) const
{
    if (!isValid())
        return {};
    switch (t) {
    case QAccessible::Name: {
        // Mnemonic marks are not read out.
        QString name = m_bar->accessibleTabName(m_index);
        if (name.isEmpty())
            name = m_bar->tabText(m_index);
        // A doubled mark stands for a real ampersand, so it is parked as \x01 while single marks
        // are removed: "Save && &Quit" becomes "Save & Quit".
        name.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
        name.remove(QLatin1Char('&'));
        return name.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    }
    case QAccessible::Description:
        return m_bar->tabToolTip(m_index);
    default:
        return {};
    }
}

QRect AccessibleTab::rect() const
{
    if (!isValid())
        return {};
    const QRect local = m_bar->tabRect(m_index);
    return QRect(m_bar->mapToGlobal(local.topLeft()), local.size());
}

QAccessible::State AccessibleTab::state() const
{
    QAccessible::State state;
    if (!isValid()) {
        state.invalid = true;
        return state;
    }
    const bool current = m_bar->currentIndex() == m_index;
    state.selectable = true;
    state.selected = current;
    state.focusable = m_bar->focusPolicy() != Qt::NoFocus;
    // Keyboard focus belongs to the bar, so the current tab reports it on the bar's behalf.
    state.focused = current && m_bar->hasFocus();
    state.disabled = !m_bar->isEnabled() || !m_bar->isTabEnabled(m_index);
    state.invisible = !m_bar->isVisible() || !m_bar->isTabVisible(m_index);
    state.offscreen = !m_bar->rect().intersects(m_bar->tabRect(m_index));
    return state;
}

void* AccessibleTab::interface_cast(QAccessible::InterfaceType type)
{
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
}

QStringList AccessibleTab::actionNames() const
{
    return {pressAction()};
}

void AccessibleTab::doAction(const QString& actionName)
{
    if (isValid() && actionName == pressAction() && m_bar->isTabEnabled(m_index))
        m_bar->setCurrentIndex(m_index);
}
