/*
 * Lays out token bubbles and an edit line in rows inside one drawn frame, and turns typing, key,
 * popup and focus signals into changes of the token list. Typed text goes through the coordinator,
 * which decides what becomes a token; accepted entries are appended to the list and to the bubbles
 * together, then the field is laid out again and tokensChanged is emitted. Removal runs the other
 * way: the bubble goes first and the list is derived from the bubbles that remain. One placement
 * calculation serves both the real geometry and the size hints, so the height promised to a layout
 * is the height used.
 */
#include "tokenfield.h"

#include "themecolours.h"
#include "tokenbubble.h"
#include "tokeneditline.h"

#include <algorithm>
#include <QAbstractItemView>
#include <QApplication>
#include <QCollator>
#include <QCompleter>
#include <QMouseEvent>
#include <QPainter>
#include <QStringListModel>
#include <QStyle>
#include <QStyleOptionFrame>

namespace {

constexpr int innerPadding = 3;
constexpr int horizontalSpacing = 4;
constexpr int verticalSpacing = 3;

} // namespace

// The result of a trial layout, in the field's own coordinates. The rectangle at index i belongs
// to the bubble at index i of m_bubbles, which relayout() relies on; height includes the margins
// above and below.
struct TokenField::Placement
{
    QList<QRect> bubbles;
    QRect edit;
    int height = 0;
};

TokenField::TokenField(const QStringList& validValuesArray, QWidget* parent)
    : QWidget(parent)
    , m_coordinator(validValuesArray)
    , m_edit(new TokenEditLine(this))
    , m_completer(new QCompleter(this))
    , m_completions(new QStringListModel(this))
{
    // The vertical policy is Fixed because extra height would have no use: the height follows from
    // the width through heightForWidth().
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Giving focus to the field puts it in the edit line, so callers need not know the inner
    // widget.
    setFocusProxy(m_edit);
    // Makes Qt repaint on mouse enter and leave, so the style can draw its hover state in
    // paintEvent().
    setAttribute(Qt::WA_Hover);

    // The list holds exactly the coordinator's completions, so the completer shows
    // it whole instead of filtering it again by its own rule.
    m_completer->setModel(m_completions);
    // The completer is tied to the line through setWidget() and not handed to QLineEdit, so typing
    // alone opens no popup: that happens when showCompletions() calls complete().
    m_completer->setWidget(m_edit);
    m_completer->setCompletionMode(QCompleter::PopupCompletion);
    m_completer->setCompletionPrefix(QString());
    m_completer->setMaxVisibleItems(8);
    connect(m_completer, qOverload<const QString&>(&QCompleter::activated), this,
            [this](const QString& text) {
                // The half-typed text goes before the token is added, so slots of tokensChanged
                // find the line already empty.
                m_edit->clear();
                addEntries({text});
            });

    // textEdited, unlike textChanged, stays silent on setText(), so the text this class puts back
    // itself does not run onTextEdited() again.
    connect(m_edit, &QLineEdit::textEdited, this, &TokenField::onTextEdited);
    connect(m_edit, &TokenEditLine::confirmRequested, this, &TokenField::confirmTyped);
    connect(m_edit, &TokenEditLine::completionsRequested, this,
            [this] { showCompletions(m_edit->text().trimmed(), true); });
    connect(m_edit, &TokenEditLine::leaveToTokensRequested, this, [this] {
        // With no bubbles there is no last one to take, and constLast() must not be called on an
        // empty list; the key then has no effect.
        if (!m_bubbles.isEmpty())
            m_bubbles.constLast()->setFocus(Qt::OtherFocusReason);
    });
    connect(m_edit, &TokenEditLine::focusLeft, this, &TokenField::onEditLeft);
    // The frame shows focus while the edit line or a bubble has it.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if ((old && isAncestorOf(old)) || (now && isAncestorOf(now)))
            update();
    });
    syncEditName();
}

QStringList TokenField::tokens() const
{
    return m_tokens;
}

void TokenField::setTokens(const QStringList& tokens)
{
    // Setting the same list again stops here, so a slot of tokensChanged that writes the list back
    // does not loop.
    if (tokens == m_tokens)
        return;
    m_tokens = tokens;
    // The bubbles are rebuilt before the signal, so a slot that asks for them sees the new list.
    rebuildBubbles();
    emit tokensChanged(m_tokens);
}

void TokenField::setPlaceholderText(const QString& text)
{
    m_placeholder = text;
    m_edit->setPlaceholderText(m_bubbles.isEmpty() ? text : QString());
    syncEditName();
}

QString TokenField::placeholderText() const
{
    return m_placeholder;
}

QLineEdit* TokenField::editLine() const
{
    return m_edit;
}

// The texts as the bubbles show them. The coordinator is given this list, not m_tokens, when it
// judges duplicates and removals.
QStringList TokenField::shownTokens() const
{
    QStringList shown;
    shown.reserve(m_bubbles.size());
    for (const TokenBubble* bubble : m_bubbles)
        shown << bubble->text();
    return shown;
}

TokenBubble* TokenField::makeBubble(const QString& text)
{
    auto* bubble = new TokenBubble(text, this);
    connect(bubble, &TokenBubble::removeRequested, this, &TokenField::removeBubble);
    connect(bubble, &TokenBubble::navigationRequested, this, &TokenField::navigateFrom);
    connect(bubble, &TokenBubble::typingRequested, this, [this](const QString& typed) {
        m_edit->setFocus(Qt::OtherFocusReason);
        // Dropping the selection and going to the end makes insert() append; with text selected it
        // would replace it.
        m_edit->end(false);
        m_edit->insert(typed);
    });
    // Before the edit line among the children, as on screen, so screen readers meet
    // the tokens first.
    bubble->stackUnder(m_edit);
    // A child created after its parent is already on screen stays hidden until it is shown
    // explicitly.
    bubble->show();
    return bubble;
}

void TokenField::rebuildBubbles()
{
    // Focus moves to the edit line before the bubbles are hidden, since hiding a focused widget
    // makes Qt pass the focus on to another one of its own choice.
    const bool hadFocus = std::any_of(m_bubbles.cbegin(), m_bubbles.cend(),
                                      [](const TokenBubble* bubble) { return bubble->hasFocus(); });
    if (hadFocus)
        m_edit->setFocus(Qt::OtherFocusReason);
    // A caller may set the list from a slot of tokensChanged, which a bubble's own key
    // or menu handler can be emitting: the old bubbles go once that has returned.
    for (TokenBubble* bubble : std::as_const(m_bubbles)) {
        bubble->hide();
        bubble->deleteLater();
    }
    m_bubbles.clear();
    for (const QString& token : std::as_const(m_tokens))
        m_bubbles << makeBubble(token);
    m_edit->setPlaceholderText(m_bubbles.isEmpty() ? placeholderText() : QString());
    relayout();
}

void TokenField::onTextEdited(const QString& text)
{
    clearRefusedMark();
    if (text.contains(QLatin1Char(','))) {
        // A comma confirms what stands before it, also for pasted lists.
        QStringList parts = text.split(QLatin1Char(','));
        // The piece after the last comma is still being typed. For "a, b, c" the parts "a" and "
        // b" are offered as entries and "c" stays in the line; for "a," the rest is empty.
        const QString rest = parts.takeLast().trimmed();
        m_edit->setText(rest);
        addEntries(parts);
        showCompletions(rest, false);
        return;
    }
    showCompletions(text.trimmed(), false);
}

void TokenField::showCompletions(const QString& typed, bool asked)
{
    // Typing offers what starts with the text; the whole list comes only when asked.
    const bool wanted = m_edit->hasFocus() && (asked || !typed.isEmpty());
    QStringList suggestions = wanted ? m_coordinator.completions(typed, shownTokens()) : QStringList();
    if (suggestions.isEmpty()) {
        m_completer->popup()->hide();
        return;
    }
    // Any order will do; the user reads them best in the language's own order.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(suggestions.begin(), suggestions.end(), collator);
    m_completions->setStringList(suggestions);
    m_completer->setCompletionPrefix(QString());
    m_completer->complete();
    // As the desktop's token fields do: the first completion is current at once, so
    // Return takes it instead of the half-typed text. Not when the text is a whole
    // catalogue value that is a token already: Return then says so rather than take
    // another value.
    const bool typedIsPresent = m_coordinator.validValues().contains(typed.toLower()) &&
                                !suggestions.contains(m_coordinator.validValues().value(typed.toLower()));
    m_completer->popup()->setCurrentIndex(typedIsPresent ? QModelIndex()
                                                         : m_completer->completionModel()->index(0, 0));
}

bool TokenField::confirmTyped()
{
    QString entry = m_edit->text().trimmed();
    QAbstractItemView* popup = m_completer->popup();
    if (popup->isVisible()) {
        // The current row is read before the popup is hidden and wins over the typed text.
        const QModelIndex current = popup->currentIndex();
        if (current.isValid())
            entry = current.data().toString();
        popup->hide();
    }
    if (entry.isEmpty())
        return false;
    // A trial run of the rules that changes nothing; an empty answer is a refusal.
    if (m_coordinator.shouldAddTokens({entry}, shownTokens()).isEmpty()) {
        // Not dropped without a word: it stays where it was typed, to be corrected.
        m_edit->setText(entry);
        markRefused(entry);
        return false;
    }
    // TokenEditLine::event() looks at the text again once its signal returns: an emptied line
    // keeps Tab in the field for the next token, while text left by a refusal lets Tab move on.
    m_edit->clear();
    clearRefusedMark();
    addEntries({entry});
    return true;
}

QString TokenField::notInCatalogueText(const QString& entry)
{
    return QStringLiteral("«") + entry + QStringLiteral("» no está en el catálogo");
}

QString TokenField::alreadyPresentText(const QString& entry)
{
    return QStringLiteral("«") + entry + QStringLiteral("» ya está en la lista");
}

void TokenField::markRefused(const QString& entry)
{
    // A refused entry that the catalogue knows must be a duplicate. Keys are lower-cased, so the
    // entry is too before the lookup.
    const bool known =
        m_coordinator.acceptsAnyText() || m_coordinator.validValues().contains(entry.toLower());
    m_edit->setToolTip(known ? alreadyPresentText(entry) : notInCatalogueText(entry));
    // A second refusal in a row changes the tooltip alone; colour and font are already set.
    if (m_refused)
        return;
    m_refused = true;
    // Red made readable on the field's own background, light or dark.
    QPalette palette = m_edit->palette();
    palette.setColor(QPalette::Text,
                     themecolours::readableOn(QColor(0xd7, 0x26, 0x1e), palette.color(QPalette::Base)));
    m_edit->setPalette(palette);
    QFont font = m_edit->font();
    font.setStrikeOut(false);
    font.setUnderline(true);
    m_edit->setFont(font);
    update();
}

void TokenField::clearRefusedMark()
{
    if (!m_refused)
        return;
    m_refused = false;
    m_edit->setToolTip(QString());
    // A default palette, like the default font below, sets nothing of its own, so the line
    // inherits from the field again.
    m_edit->setPalette(QPalette());
    m_edit->setFont(QFont());
    update();
}

void TokenField::addEntries(const QStringList& entries)
{
    QStringList typed;
    for (const QString& entry : entries) {
        const QString trimmed = entry.trimmed();
        if (!trimmed.isEmpty())
            typed << trimmed;
    }
    if (typed.isEmpty())
        return;
    const QStringList accepted = m_coordinator.shouldAddTokens(typed, shownTokens());
    if (accepted.isEmpty())
        return;
    // List and bubbles grow by the same entries in the same order, and the signal waits until both
    // are done and laid out.
    m_tokens += accepted;
    for (const QString& token : accepted)
        m_bubbles << makeBubble(token);
    m_edit->setPlaceholderText(QString());
    relayout();
    emit tokensChanged(m_tokens);
}

void TokenField::removeBubble(TokenBubble* bubble)
{
    // Looked up by pointer, so of two bubbles with equal text the right one goes. A bubble already
    // removed but not yet deleted is no longer found and is ignored.
    const qsizetype index = m_bubbles.indexOf(bubble);
    if (index < 0)
        return;
    // Done while the bubble is still visible, for the same reason as in rebuildBubbles().
    m_edit->setFocus(Qt::OtherFocusReason);
    m_bubbles.removeAt(index);
    // Later, not now: the bubble may be the sender, or own the menu that asked.
    bubble->hide();
    bubble->deleteLater();
    if (m_bubbles.isEmpty())
        m_edit->setPlaceholderText(placeholderText());
    relayout();
    // Compares what is still shown with the list; the list is replaced and announced just when the
    // coordinator returns a new one.
    if (const auto bound = TokenFieldCoordinator::textDidChange(shownTokens(), m_tokens)) {
        m_tokens = *bound;
        emit tokensChanged(m_tokens);
    }
}

void TokenField::navigateFrom(TokenBubble* bubble, int key)
{
    const qsizetype index = m_bubbles.indexOf(bubble);
    if (index < 0)
        return;
    // The edit line is the target unless a case below picks a bubble, which covers End and Right
    // on the last bubble.
    QWidget* target = m_edit;
    switch (key) {
    case Qt::Key_Left:
        // Left on the first bubble stays there: the index would be -1 and is raised to 0.
        target = m_bubbles.at(std::max<qsizetype>(0, index - 1));
        break;
    case Qt::Key_Right:
        if (index + 1 < m_bubbles.size())
            target = m_bubbles.at(index + 1);
        break;
    case Qt::Key_Home:
        target = m_bubbles.constFirst();
        break;
    default:
        break;
    }
    target->setFocus(Qt::OtherFocusReason);
    // Coming from the left, the cursor lands at the start of the text, so Left goes straight back
    // to the last bubble.
    if (target == m_edit && key == Qt::Key_Right)
        m_edit->home(false);
}

void TokenField::onEditLeft(Qt::FocusReason reason)
{
    // Switching windows or opening a popup, such as a menu, takes the focus only for a while and
    // must not confirm half-typed text.
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
        return;
    QWidget* now = QApplication::focusWidget();
    // A move to one of the bubbles stays within the field, so the typed text is left as it is.
    if (now && (now == this || isAncestorOf(now)))
        return;
    // Leaving the field keeps what was typed, as a token when the rules take it.
    if (!m_edit->text().trimmed().isEmpty())
        confirmTyped();
    else
        m_completer->popup()->hide();
}

void TokenField::syncEditName()
{
    // The edit line is what takes the focus, so a screen reader needs the name there; the
    // placeholder stands in when the field has none.
    const QString name = accessibleName().isEmpty() ? placeholderText() : accessibleName();
    m_edit->setAccessibleName(name);
}

// Flows the bubbles into rows of equal height and gives the edit line the rest of the last row.
// With margin 4 and width 206, inner is 198: bubbles of 80 and 90 fill the first row up to 174,
// and one of 60 would end at 238, so it wraps. With rows 24 high, y is then 27 and the height 27 +
// 24 + 8 = 59.
TokenField::Placement TokenField::place(int width) const
{
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    const int margin = frame + innerPadding;
    // At least 1, so a field narrower than its margins still gets valid rectangles.
    const int inner = std::max(1, width - 2 * margin);
    const QFontMetrics metrics = fontMetrics();
    const int editHeight = m_edit->sizeHint().height();
    const int bubbleHeight = metrics.height() + 4;
    const int rowHeight = std::max(editHeight, bubbleHeight);
    const int minimumEdit = std::min(inner, metrics.averageCharWidth() * 8);

    Placement placement;
    int x = 0;
    int y = 0;
    for (const TokenBubble* bubble : m_bubbles) {
        const int bubbleWidth = std::min(bubble->naturalWidth(), inner);
        // The test on x keeps the first bubble of a row in place; as no bubble is wider than
        // inner, it fits.
        if (x > 0 && x + bubbleWidth > inner) {
            x = 0;
            y += rowHeight + verticalSpacing;
        }
        placement.bubbles << QRect(margin + x, margin + y + (rowHeight - bubbleHeight) / 2, bubbleWidth,
                                   bubbleHeight);
        x += bubbleWidth + horizontalSpacing;
    }
    // The edit line moves to a new row when less than about eight characters of room remain.
    if (x > 0 && x + minimumEdit > inner) {
        x = 0;
        y += rowHeight + verticalSpacing;
    }
    placement.edit = QRect(margin + x, margin + y + (rowHeight - editHeight) / 2, inner - x, editHeight);
    placement.height = y + rowHeight + 2 * margin;
    return placement;
}

void TokenField::relayout()
{
    const Placement placement = place(width());
    for (int i = 0; i < m_bubbles.size(); ++i)
        m_bubbles.at(i)->setGeometry(placement.bubbles.at(i));
    m_edit->setGeometry(placement.edit);
    // Asks the layout for a new height. The resize that follows comes back here through
    // resizeEvent(), finds the heights equal and ends the round.
    if (placement.height != height())
        updateGeometry();
    update();
}

bool TokenField::hasHeightForWidth() const
{
    return true;
}

int TokenField::heightForWidth(int width) const
{
    return place(width).height;
}

QSize TokenField::sizeHint() const
{
    const int hintWidth = fontMetrics().averageCharWidth() * 30;
    // Before the field is shown its width is not yet the one a layout gives it, so the height is
    // worked out for the hinted width.
    return {hintWidth, place(width() > 0 && isVisible() ? width() : hintWidth).height};
}

QSize TokenField::minimumSizeHint() const
{
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    const int margin = frame + innerPadding;
    // At a width of 1048576 pixels the tokens practically fit in one row, so this height is that
    // of a single line.
    return {fontMetrics().averageCharWidth() * 8 + 2 * margin, place(1 << 20).height};
}

bool TokenField::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Polish:
    case QEvent::Show:
        // Callers name the field after it is built; the edit line carries that name.
        syncEditName();
        break;
    case QEvent::FontChange:
    case QEvent::StyleChange:
        // Bubble widths, row height and frame width depend on font and style, so the old geometry
        // no longer holds.
        relayout();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void TokenField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOptionFrame option;
    option.initFrom(this);
    option.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    // initFrom() knows the focus of the field itself; a focused bubble has to be added here for
    // the frame to light up.
    const QWidget* focused = QApplication::focusWidget();
    if (focused && (focused == m_edit || isAncestorOf(focused)))
        option.state |= QStyle::State_HasFocus;
    // The field draws the line edit's panel for bubbles and text together; the inner line has its
    // own frame switched off.
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
}

void TokenField::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void TokenField::mousePressEvent(QMouseEvent* event)
{
    // A click between the bubbles goes to the edit line, as in one line edit.
    m_edit->setFocus(Qt::MouseFocusReason);
    m_edit->end(false);
    event->accept();
}
