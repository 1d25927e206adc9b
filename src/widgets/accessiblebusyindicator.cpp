/*
 * Presents a spinner to assistive technology as a read-only progress bar, busy for as long as its
 * widget is visible.
 */
#include "accessiblebusyindicator.h"

#include <QWidget>

AccessibleBusyIndicator::AccessibleBusyIndicator(QWidget* widget)
    : QAccessibleWidget(widget, QAccessible::ProgressBar)
{}

QAccessible::State AccessibleBusyIndicator::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.busy = widget()->isVisible();
    state.readOnly = true;
    return state;
}

void* AccessibleBusyIndicator::interface_cast(QAccessible::InterfaceType type)
{
    // The cast picks the value interface's own subobject, since the caller gets a bare void
    // pointer.
    if (type == QAccessible::ValueInterface)
        return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}
