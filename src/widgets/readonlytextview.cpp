/*
 * Sets up a text browser whose text can be selected by mouse or keyboard but whose links are not
 * followed.
 */
#include "readonlytextview.h"

#include "accessibility.h"

ReadOnlyTextView::ReadOnlyTextView(QWidget* parent)
    : QTextBrowser(parent)
{
    accessibility::install();
    setReadOnly(true);
    setOpenLinks(false);
    setTabChangesFocus(true);
    // Comes after setReadOnly(), which sets interaction flags of its own.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFocusPolicy(Qt::StrongFocus);
}
