#pragma once

#include <QAccessibleWidget>

// A turning progress indicator for screen readers: a busy progress bar whose range is
// 0 to 0, the way an indeterminate progress bar is told.
class AccessibleBusyIndicator : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit AccessibleBusyIndicator(QWidget* widget);

    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    QVariant currentValue() const override { return 0; }
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return 0; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 0; }
};
