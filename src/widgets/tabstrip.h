#pragma once

#include <QTabBar>

// A tab bar that tells screen readers which tab is chosen: a tab list whose tabs
// are reported as selectable and the current one as selected, with a press action,
// and a selection event whenever the current tab changes. The arrow keys, Home and
// End move between the tabs; the bar takes the focus by Tab and by click, and shows it
// as a ring in the palette's highlight around the current tab.
class TabStrip : public QTabBar
{
    Q_OBJECT
public:
    explicit TabStrip(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void announce(int index);
};
