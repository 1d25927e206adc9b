/*
 * Draws a button as a sidebar row with an icon and a label, painting its own background for the
 * chosen, pressed and hovered states. setChosen only stores the state and asks for a repaint;
 * paintEvent picks the colours from that state and the palette. Clicks come from the base class,
 * with Return and Enter added.
 */
#include "sidebarentry.h"

#include "widgets/symbols.h"
#include "widgets/themecolours.h"

#include <QKeyEvent>
#include <QPainter>

namespace {

// sizeHint and paintEvent share these measures, so a change here keeps the hint and the drawing in
// step.
constexpr int rowHeight = 34;
constexpr int iconSide = 20;
constexpr int inset = 6;
constexpr int gap = 6;

} // namespace

SidebarEntry::SidebarEntry(const QString& symbol, const QString& text, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
{
    setText(text);
    setFocusPolicy(Qt::StrongFocus);
    // Requests a repaint when the pointer enters or leaves, which the hover background needs.
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SidebarEntry::setChosen(bool chosen)
{
    if (chosen == m_chosen)
        return;
    m_chosen = chosen;
    update();
}

QSize SidebarEntry::sizeHint() const
{
    // A text 100 wide asks for 6 + 20 + 6 + 100 + 6 = 138. The height stays at 34 until the font
    // is taller than 22; a font height of 30 gives 42.
    return {inset + iconSide + gap + fontMetrics().horizontalAdvance(text()) + inset,
            qMax(rowHeight, fontMetrics().height() + 2 * inset)};
}

void SidebarEntry::keyPressEvent(QKeyEvent* event)
{
    // Return and Enter choose it too, as they do a list row.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void SidebarEntry::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colours = palette();
    const QPalette::ColorGroup group = isActiveWindow() ? QPalette::Active : QPalette::Inactive;
    QColor ink = colours.color(group, QPalette::WindowText);
    // The chosen state wins over pressed and hovered. It also changes ink, which the ring, icon
    // and label below use, so this has to come first.
    if (m_chosen) {
        painter.fillRect(rect(), colours.color(group, QPalette::Highlight));
        ink = colours.color(group, QPalette::HighlightedText);
    } else if (isDown() || underMouse()) {
        painter.fillRect(rect(),
                         themecolours::mix(colours.color(QPalette::Window), ink, isDown() ? 0.16 : 0.08));
    }
    if (hasFocus()) {
        // Pulling the ring in by 2 keeps its 2-wide line from being cut off at the widget's edge.
        const QRectF ring = QRectF(rect()).adjusted(2, 2, -2, -2);
        // A ring in the highlight colour would vanish against the chosen row's background, so
        // there it takes the text colour.
        painter.setPen(QPen(m_chosen ? ink : colours.color(group, QPalette::Highlight), 2));
        painter.drawRoundedRect(ring, 4, 4);
    }
    const QRect icon(inset, (height() - iconSide) / 2, iconSide, iconSide);
    painter.drawPixmap(icon.topLeft(), symbols::tintedImage(m_symbol, icon.size(), ink, devicePixelRatioF()));
    painter.setPen(ink);
    painter.setFont(font());
    // QRect::right() is the last column inside, here 25, so the label starts at 25 + 1 + 6 = 32.
    // Text too long for the remaining width ends in an ellipsis.
    const QRect label = rect().adjusted(icon.right() + 1 + gap, 0, -inset, 0);
    painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(text(), Qt::ElideRight, label.width()));
}
