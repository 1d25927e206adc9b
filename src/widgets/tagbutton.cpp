/*
 * Draws a tag and decides how much of its title fits. The owner asks measuredWidth for the wish,
 * then calls placeIn with the box it grants; that call fixes the text paintEvent draws. A change
 * of title or font therefore needs another placeIn. Arrow keys leave as a signal, since a tag
 * doesn't know its neighbours.
 */
#include "tagbutton.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

const QColor unselectedFill(0xc0, 0x1c, 0x28);
const QColor unselectedText(Qt::white);
const QColor selectedFill(0x8f, 0xf0, 0xa4);
const QColor selectedText(0x1a, 0x5f, 0xb4);
const QColor outline(0xff, 0x78, 0x00);

} // namespace

TagButton::TagButton(QWidget* parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setFocusPolicy(Qt::ClickFocus);
}

int TagButton::measuredWidth() const
{
    // A title 50 pixels wide asks for 50 + 20 + 8 = 78; placeIn subtracts the same amounts, so a
    // box of 78 leaves room for exactly 50.
    return fontMetrics().horizontalAdvance(text()) + 2 * horizontalPadding + 2 * margin;
}

void TagButton::placeIn(const QRect& box)
{
    setGeometry(box);
    const int room = std::max(0, box.width() - 2 * horizontalPadding - 2 * margin);
    const QString full = text();
    m_shownText = fontMetrics().horizontalAdvance(full) <= room
                      ? full
                      : fontMetrics().elidedText(full, Qt::ElideRight, room);
    setToolTip(m_shownText == full ? QString() : full);
    update();
}

QRect TagButton::capsule() const
{
    return rect().adjusted(margin, margin, -margin, -margin);
}

bool TagButton::hitButton(const QPoint& pos) const
{
    return capsule().contains(pos);
}

void TagButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards, so the one-pixel outline lies on whole pixels and within the capsule.
    const QRectF shape = QRectF(capsule()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A corner radius above half the height rounds the ends fully: a capsule.
    const qreal radius = shape.height() / 2;
    painter.setPen(QPen(outline, 1));
    painter.setBrush(isChecked() ? selectedFill : unselectedFill);
    painter.drawRoundedRect(shape, radius, radius);
    if (hasFocus()) {
        // The ring's line runs 2 pixels inside the widget's edge and is 2 wide, so it covers 1 to
        // 3 and stays within the margin of 4.
        const QRectF ring = shape.adjusted(-2.5, -2.5, 2.5, 2.5);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(ring, ring.height() / 2, ring.height() / 2);
    }
    painter.setPen(isChecked() ? selectedText : unselectedText);
    painter.drawText(capsule().adjusted(horizontalPadding, 0, -horizontalPadding, 0), Qt::AlignCenter,
                     m_shownText);
}

void TagButton::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        emit stepRequested(-1);
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        emit stepRequested(1);
        break;
    default:
        // Other keys, Space among them, keep the base class's handling, which also decides whether
        // the event is accepted.
        QAbstractButton::keyPressEvent(event);
        return;
    }
    event->accept();
}
