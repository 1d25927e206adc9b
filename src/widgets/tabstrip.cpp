/*
 * Extends QTabBar with Home and End keys, screen-reader events and a focus ring. Every change of
 * the current tab, by key, click or code, arrives through currentChanged at announce(), so the key
 * handler only sets the index.
 */
#include "tabstrip.h"

#include "accessibility.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QPainter>

TabStrip::TabStrip(QWidget* parent)
    : QTabBar(parent)
{
    accessibility::install();
    setFocusPolicy(Qt::StrongFocus);
    setDrawBase(false);
    connect(this, &QTabBar::currentChanged, this, &TabStrip::announce);
}

void TabStrip::keyPressEvent(QKeyEvent* event)
{
    if (event->modifiers() == Qt::NoModifier && count() > 0 &&
        (event->key() == Qt::Key_Home || event->key() == Qt::Key_End)) {
        setCurrentIndex(event->key() == Qt::Key_Home ? 0 : count() - 1);
        event->accept();
        return;
    }
    QTabBar::keyPressEvent(event);
}

void TabStrip::announce(int index)
{
    // The index is -1 when no tab is left, and then there is no child to name.
    if (index < 0 || !QAccessible::isActive())
        return;
    QAccessibleEvent selection(this, QAccessible::Selection);
    selection.setChild(index);
    QAccessible::updateAccessibility(&selection);
    // Keyboard focus stays on the bar while the current tab moves, so the newly focused child has
    // to be reported by hand.
    if (hasFocus()) {
        QAccessibleEvent focus(this, QAccessible::Focus);
        focus.setChild(index);
        QAccessible::updateAccessibility(&focus);
    }
}

void TabStrip::paintEvent(QPaintEvent* event)
{
    QTabBar::paintEvent(event);
    // The style draws no focus of its own on a tab: without this, Tab into the strip
    // leaves no trace of where the keyboard is.
    if (!hasFocus() || currentIndex() < 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.setBrush(Qt::NoBrush);
    // The inset of 3 keeps the 2-wide stroke inside the tab's rectangle.
    painter.drawRoundedRect(QRectF(tabRect(currentIndex())).adjusted(3, 3, -3, -3), 3, 3);
}

void TabStrip::focusInEvent(QFocusEvent* event)
{
    QTabBar::focusInEvent(event);
    // The ring is drawn only while hasFocus() holds, so both focus handlers request a repaint.
    update();
}

void TabStrip::focusOutEvent(QFocusEvent* event)
{
    QTabBar::focusOutEvent(event);
    update();
}
