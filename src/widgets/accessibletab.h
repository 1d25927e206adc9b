#pragma once

#include <QAccessibleInterface>
#include <QPointer>
#include <QTabBar>

// One tab of a tab bar for screen readers: a page tab, selected while it is current,
// with a press action that makes it current.
class AccessibleTab : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    AccessibleTab(QTabBar* bar, int index);

    bool isValid() const override;
    // Null, so the interface cannot be found through an object and has to be registered by its
    // creator.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    int index() const { return m_index; }
    QTabBar* bar() const { return m_bar; }

private:
    // Turns null when the bar is destroyed, which isValid() and parent() test for.
    QPointer<QTabBar> m_bar;
    int m_index;
};
