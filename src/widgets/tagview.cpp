/*
 * Keeps one button per tag, at the same index in m_buttons as in m_tags, and wraps them into rows.
 * setTags refits the buttons to the new list, while a user's toggle writes back into m_tags; both
 * then emit tagsChanged. The layout asks heightForWidth, which measures the same widths that
 * relayout places, and the resize that follows moves the buttons.
 */
#include "tagview.h"

#include "tagbutton.h"
#include "tagflow.h"

#include <QEvent>

namespace {

// The caption text style: a step below the view's own font.
QFont captionFont(const QFont& base)
{
    QFont font = base;
    // A font set in pixels has a point size of -1, so its pixel size is scaled instead: 20 becomes
    // 17.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * 0.85);
    else
        font.setPixelSize(std::max(1, font.pixelSize() * 85 / 100));
    return font;
}

} // namespace

TagView::TagView(QList<TagViewItem> tags, QWidget* parent)
    : QWidget(parent)
    , m_tags(std::move(tags))
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    rebuildButtons();
}

const QList<TagViewItem>& TagView::tags() const
{
    return m_tags;
}

void TagView::setTags(QList<TagViewItem> tags)
{
    if (tags == m_tags)
        return;
    m_tags = std::move(tags);
    rebuildButtons();
    emit tagsChanged();
}

QRect TagView::tagRect(int index) const
{
    if (index < 0 || index >= m_buttons.size())
        return {};
    return m_buttons.at(index)->geometry();
}

void TagView::rebuildButtons()
{
    const QFont caption = captionFont(font());
    // Buttons are reused and only removed from or added at the end, so the index each connection
    // captured below stays right for the button's whole life.
    while (m_buttons.size() > m_tags.size())
        delete m_buttons.takeLast();
    while (m_buttons.size() < m_tags.size()) {
        auto* button = new TagButton(this);
        const int index = int(m_buttons.size());
        connect(button, &TagButton::toggled, this, [this, index](bool checked) {
            // Stops here when the list already holds this state, so listeners hear of real changes
            // only.
            if (m_tags[index].isSelected == checked)
                return;
            m_tags[index].isSelected = checked;
            emit tagsChanged();
        });
        connect(button, &TagButton::stepRequested, this, [this, index](int step) { focusTag(index + step); });
        connect(button, &TagButton::pressed, this, [this, index] { makeTabStop(index); });
        m_buttons << button;
    }
    for (int i = 0; i < m_tags.size(); ++i) {
        TagButton* button = m_buttons.at(i);
        button->setFont(caption);
        button->setText(m_tags.at(i).title);
        // Keeps the toggled handler out while the state is copied from the list; setTags sends a
        // single tagsChanged once all buttons are up to date.
        const QSignalBlocker quiet(button);
        button->setChecked(m_tags.at(i).isSelected);
        // A child created after its parent was shown stays hidden until shown explicitly.
        button->show();
    }
    makeTabStop(0);
    // Comes after the loop, because the widths depend on each button's font and title.
    relayout();
    updateGeometry();
}

void TagView::makeTabStop(int index)
{
    // Exactly one tag accepts Tab, the others only clicks, so Tab leaves the view instead of
    // visiting every tag. The focus proxy passes focus given to the view itself on to that tag.
    for (int i = 0; i < m_buttons.size(); ++i)
        m_buttons.at(i)->setFocusPolicy(i == index ? Qt::StrongFocus : Qt::ClickFocus);
    setFocusProxy(m_buttons.isEmpty() ? nullptr
                                      : m_buttons.at(std::clamp(index, 0, int(m_buttons.size()) - 1)));
}

void TagView::focusTag(int index)
{
    // An arrow key on the first or last tag may ask for -1 or the count; the focus then stays put.
    if (index < 0 || index >= m_buttons.size())
        return;
    makeTabStop(index);
    m_buttons.at(index)->setFocus(Qt::OtherFocusReason);
}

QList<int> TagView::measuredWidths() const
{
    QList<int> widths;
    widths.reserve(m_buttons.size());
    for (const TagButton* button : m_buttons)
        widths << button->measuredWidth();
    return widths;
}

void TagView::relayout()
{
    const QList<QRect> boxes = TagFlow::place(measuredWidths(), width(), TagButton::boxHeight);
    for (int i = 0; i < boxes.size(); ++i)
        m_buttons.at(i)->placeIn(boxes.at(i));
}

bool TagView::hasHeightForWidth() const
{
    return true;
}

int TagView::heightForWidth(int width) const
{
    return TagFlow::height(measuredWidths(), width, TagButton::boxHeight);
}

QSize TagView::sizeHint() const
{
    // The preferred width is that of all tags in a single row.
    int oneRow = 0;
    for (int width : measuredWidths())
        oneRow += width;
    return {oneRow, m_buttons.isEmpty() ? 0 : int(TagButton::boxHeight)};
}

QSize TagView::minimumSizeHint() const
{
    // A minimum width of 0 lets a layout narrow the view and have the tags wrap.
    return {0, m_buttons.isEmpty() ? 0 : int(TagButton::boxHeight)};
}

void TagView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void TagView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange) {
        // The buttons carry a font of their own, so it has to be derived again from the view's;
        // the new widths can change the rows and with them the height.
        const QFont caption = captionFont(font());
        for (TagButton* button : std::as_const(m_buttons))
            button->setFont(caption);
        relayout();
        updateGeometry();
    }
    QWidget::changeEvent(event);
}
