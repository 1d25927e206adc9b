/*
 * Shows one token as a rounded bubble that counts as selected while it has the focus. It never
 * changes its text or removes itself: keys and the context menu become signals carrying the
 * bubble, the key or the typed text, and the receiver acts on them. Width decides the rest, as
 * painting and the tooltip both ask shownText what fits.
 */
#include "tokenbubble.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>

namespace {

constexpr int padding = 7;
constexpr int verticalPadding = 2;

} // namespace

TokenBubble::TokenBubble(const QString& text, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
{
    setFocusPolicy(Qt::ClickFocus);
    setAccessibleName(text);
    setAccessibleDescription(tr("Token. Suprimir lo elimina."));
    // Repaints the bubble when the mouse enters or leaves, which the stronger tint in paintEvent
    // relies on.
    setAttribute(Qt::WA_Hover);
}

int TokenBubble::naturalWidth() const
{
    return fontMetrics().horizontalAdvance(m_text) + 2 * padding;
}

QSize TokenBubble::sizeHint() const
{
    return {naturalWidth(), fontMetrics().height() + 2 * verticalPadding};
}

QString TokenBubble::shownText() const
{
    // At a width of 60 the text gets 60 - 14 = 46 pixels; at naturalWidth() it fits whole.
    const int room = width() - 2 * padding;
    if (fontMetrics().horizontalAdvance(m_text) <= room)
        return m_text;
    return fontMetrics().elidedText(m_text, Qt::ElideRight, room);
}

void TokenBubble::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The text is fixed, so a resize is where the tooltip is set: the full text when elided,
    // otherwise none.
    setToolTip(shownText() == m_text ? QString() : m_text);
}

void TokenBubble::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colours = palette();
    const bool selected = hasFocus();
    const QColor highlight = colours.color(QPalette::Highlight);
    QColor fill = selected ? highlight : colours.color(QPalette::Base);
    if (!selected) {
        // A light tint of the highlight over the field's base, so bubbles read as
        // tokens on light and dark palettes alike.
        const QColor base = colours.color(QPalette::Base);
        // Each channel moves this share of the way to the highlight: from 1.0 towards 0.0 it ends
        // at 0.78, or 0.68 under the mouse.
        const qreal tint = underMouse() ? 0.32 : 0.22;
        fill = QColor::fromRgbF(base.redF() + (highlight.redF() - base.redF()) * tint,
                                base.greenF() + (highlight.greenF() - base.greenF()) * tint,
                                base.blueF() + (highlight.blueF() - base.blueF()) * tint);
    }
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Half the height until that exceeds 6: a shape 10 high gets 5, one 19 high gets 6.
    const qreal radius = std::min<qreal>(shape.height() / 2, 6);
    painter.setPen(QPen(highlight, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(shape, radius, radius);
    painter.setPen(colours.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter.drawText(rect().adjusted(padding, 0, -padding, 0), Qt::AlignCenter, shownText());
}

void TokenBubble::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        // Returns right after the signal without touching the bubble again, as the receiver
        // decides what becomes of it.
        emit removeRequested(this);
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Escape:
        emit navigationRequested(this, event->key());
        return;
    default:
        break;
    }
    const QString typed = event->text();
    // Printable text is handed on as typing. Control combinations and keys such as Return or Tab,
    // whose text isn't printable, go to the base class.
    if (!typed.isEmpty() && typed.at(0).isPrint() && !(event->modifiers() & Qt::ControlModifier)) {
        emit typingRequested(typed);
        return;
    }
    QWidget::keyPressEvent(event);
}

void TokenBubble::contextMenuEvent(QContextMenuEvent* event)
{
    // Selects the bubble first, so it is plain which token the menu is about.
    setFocus(Qt::PopupFocusReason);
    // Shown without waiting for it: the event loop keeps running under the menu.
    auto* menu = new QMenu(this);
    // popup() returns at once, so the menu has to delete itself on closing; as a child it also
    // goes with the bubble.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* remove = menu->addAction(tr("Eliminar token"));
    connect(remove, &QAction::triggered, this, [this] { emit removeRequested(this); });
    menu->popup(event->globalPos());
    event->accept();
}

void TokenBubble::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // The fill and text colour depend on hasFocus(), so both focus handlers repaint.
    update();
}

void TokenBubble::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}
