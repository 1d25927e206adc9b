#include "tokeneditline.h"

#include <QFocusEvent>
#include <QKeyEvent>

TokenEditLine::TokenEditLine(QWidget* parent)
    : QLineEdit(parent)
{
    setFrame(false);
}

bool TokenEditLine::event(QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QLineEdit::event(event);
    auto* key = static_cast<QKeyEvent*>(event);
    const bool plain =
        !(key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
        // With nothing typed, Return reaches the dialog's default button and Tab
        // moves on, as in any line edit.
        if (plain && !text().trimmed().isEmpty()) {
            emit confirmRequested();
            // A refused entry stays typed; Tab still leaves the field rather than trap it.
            if (key->key() == Qt::Key_Tab && !text().trimmed().isEmpty())
                break;
            key->accept();
            return true;
        }
        break;
    case Qt::Key_Backspace:
    case Qt::Key_Left:
        if (plain && cursorPosition() == 0 && !hasSelectedText()) {
            emit leaveToTokensRequested();
            key->accept();
            return true;
        }
        break;
    case Qt::Key_Down:
        if (plain) {
            emit completionsRequested();
            key->accept();
            return true;
        }
        break;
    default:
        break;
    }
    return QLineEdit::event(event);
}

void TokenEditLine::focusOutEvent(QFocusEvent* event)
{
    // The base class finishes its own focus handling first, since a slot of focusLeft may clear
    // the line.
    QLineEdit::focusOutEvent(event);
    emit focusLeft(event->reason());
}
