#pragma once

#include <QAccessibleWidget>
#include <QList>

class QTabBar;

// A tab bar as a tab list with one child per tab (see AccessibleTab).
class AccessibleTabStrip : public QAccessibleWidget
{
public:
    explicit AccessibleTabStrip(QTabBar* bar);
    ~AccessibleTabStrip() override;

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;
    QString text(QAccessible::Text t) const override;

private:
    QTabBar* bar() const;

    mutable QList<QAccessible::Id> m_children;
};
