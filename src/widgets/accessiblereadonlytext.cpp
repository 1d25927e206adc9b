/*
 * Answers screen-reader queries about a text edit by reading the live widget on each call, so no
 * text, caret or selection is stored here. Offsets count positions in the plain text, and those
 * that place a cursor are clamped to its length first. Changes to the caret or selection are made
 * on a copy of the edit's cursor and take effect when that copy is set back.
 */
#include "accessiblereadonlytext.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

AccessibleReadOnlyText::AccessibleReadOnlyText(QTextEdit* edit)
    : QAccessibleWidget(edit, QAccessible::Document)
{}

QTextEdit* AccessibleReadOnlyText::edit() const
{
    return static_cast<QTextEdit*>(object());
}

QString AccessibleReadOnlyText::plainText() const
{
    return edit()->toPlainText();
}

QAccessible::State AccessibleReadOnlyText::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    state.editable = false;
    state.multiLine = true;
    state.selectableText = true;
    state.focusable = edit()->focusPolicy() != Qt::NoFocus;
    return state;
}

void* AccessibleReadOnlyText::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    // Deliberately no EditableTextInterface.
    return QAccessibleWidget::interface_cast(type);
}

// Reports 0 to 0 when nothing is selected or the index is not 0; otherwise the start is the
// smaller offset, whichever way the selection was made.
void AccessibleReadOnlyText::selection(int selectionIndex, int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = 0;
    const QTextCursor cursor = edit()->textCursor();
    if (selectionIndex != 0 || !cursor.hasSelection())
        return;
    *startOffset = cursor.selectionStart();
    *endOffset = cursor.selectionEnd();
}

int AccessibleReadOnlyText::selectionCount() const
{
    return edit()->textCursor().hasSelection() ? 1 : 0;
}

void AccessibleReadOnlyText::addSelection(int startOffset, int endOffset)
{
    setSelection(0, startOffset, endOffset);
}

void AccessibleReadOnlyText::removeSelection(int selectionIndex)
{
    if (selectionIndex != 0)
        return;
    QTextCursor cursor = edit()->textCursor();
    cursor.clearSelection();
    edit()->setTextCursor(cursor);
}

void AccessibleReadOnlyText::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex != 0)
        return;
    const int last = characterCount();
    QTextCursor cursor = edit()->textCursor();
    // The first move places anchor and caret, the second only the caret. With 10 characters, 4 to
    // 99 selects 4 to 10; a start beyond the end leaves the caret before the anchor.
    cursor.setPosition(qBound(0, startOffset, last));
    cursor.setPosition(qBound(0, endOffset, last), QTextCursor::KeepAnchor);
    edit()->setTextCursor(cursor);
}

int AccessibleReadOnlyText::cursorPosition() const
{
    return edit()->textCursor().position();
}

void AccessibleReadOnlyText::setCursorPosition(int position)
{
    QTextCursor cursor = edit()->textCursor();
    cursor.setPosition(qBound(0, position, characterCount()));
    edit()->setTextCursor(cursor);
}

QString AccessibleReadOnlyText::text(int startOffset, int endOffset) const
{
    const QString all = plainText();
    const int start = qBound(0, startOffset, int(all.size()));
    // The lower bound is start, so a reversed range such as 8 to 3 gives an empty string.
    const int end = qBound(start, endOffset, int(all.size()));
    return all.mid(start, end - start);
}

// Also the last position a cursor may take, as the plain text leaves out the document's closing
// paragraph mark.
int AccessibleReadOnlyText::characterCount() const
{
    return int(plainText().size());
}

// A caret at 20 followed by one at 28 gives a right edge of 27, since QRect counts that pixel in.
// At the end of the text or of a line the caret's own rectangle is returned.
QRect AccessibleReadOnlyText::characterRect(int offset) const
{
    const int count = characterCount();
    QTextCursor cursor(edit()->document());
    cursor.setPosition(qBound(0, offset, count));
    QRect rect = edit()->cursorRect(cursor);
    cursor.setPosition(qBound(0, offset + 1, count));
    const QRect next = edit()->cursorRect(cursor);
    // The character reaches to where the next one starts, when that is on the same line.
    if (next.top() == rect.top() && next.left() > rect.left())
        rect.setRight(next.left() - 1);
    return rect.translated(edit()->viewport()->mapToGlobal(QPoint(0, 0)));
}

int AccessibleReadOnlyText::offsetAtPoint(const QPoint& point) const
{
    const QPoint local = edit()->viewport()->mapFromGlobal(point);
    return edit()->cursorForPosition(local).position();
}

// The end is shown first and the start last, so the start wins when the range is taller than the
// view. The caret is left at the start and any selection is dropped.
void AccessibleReadOnlyText::scrollToSubstring(int startIndex, int endIndex)
{
    QTextCursor cursor(edit()->document());
    cursor.setPosition(qBound(0, endIndex, characterCount()));
    edit()->setTextCursor(cursor);
    edit()->ensureCursorVisible();
    cursor.setPosition(qBound(0, startIndex, characterCount()));
    edit()->setTextCursor(cursor);
    edit()->ensureCursorVisible();
}

QString AccessibleReadOnlyText::attributes(int offset, int* startOffset, int* endOffset) const
{
    *startOffset = offset;
    *endOffset = offset;
    return {};
}
