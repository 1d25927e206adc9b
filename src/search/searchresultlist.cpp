/*
 * Scrolls a long list by keeping widgets only for the rows in view, placed from a table of
 * heights. setResults() fills m_heights and m_offsets with one assumed height; layoutRows() then
 * builds, measures, places and drops widgets for the current scroll position. Scrolling calls it
 * directly, while layout requests go through scheduleLayout(), which first measures the existing
 * widgets again. Later height changes pass through setRowHeight(), which keeps m_offsets in step
 * for the scroll range, rowAt() and placement.
 */
#include "searchresultlist.h"

#include "search/searchresultrowstate.h"

#include <algorithm>
#include <QEvent>
#include <QScrollBar>

SearchResultList::SearchResultList(APIRequest* api, QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_api(api)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that is always there keeps the viewport's width steady; one that came and went would
    // make disclosed rows wrap anew.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    setAccessibleName(QStringLiteral("Resultados de la búsqueda"));
    verticalScrollBar()->setSingleStep(24);
}

SearchResultList::~SearchResultList() = default;

void SearchResultList::setResults(std::shared_ptr<IdentifiableSearchResponse> results)
{
    // The widgets go first because they hold plain pointers to the states deleted below.
    for (SearchResultDetailUIView* view : std::as_const(m_views))
        delete view;
    m_views.clear();
    m_stateOfRow.clear();
    // A fetch still under way for an old row finds its state gone and does nothing.
    delete m_states;
    m_states = new QObject(this);

    m_results = std::move(results);
    const int rows = rowCount();
    m_collapsedHeight = 0;
    if (rows > 0) {
        // Collapsed rows are all alike: one built row gives the height of every one.
        SearchResultDetailUIView* first = new SearchResultDetailUIView(rowState(0), 0, m_invite, viewport());
        first->installEventFilter(this);
        m_views.insert(0, first);
        m_collapsedHeight = measuredHeight(first);
    }
    m_heights.assign(std::size_t(rows), m_collapsedHeight);
    // One entry more than there are rows, the last being the total height: three rows of 50 give
    // 0, 50, 100, 150.
    m_offsets.resize(std::size_t(rows) + 1);
    for (int i = 0; i <= rows; ++i)
        m_offsets[std::size_t(i)] = qint64(i) * m_collapsedHeight;
    // Moving the bar can call layoutRows() at once through scrollContentsBy(), so the heights and
    // offsets must be complete by now.
    verticalScrollBar()->setValue(0);
    updateScrollRange();
    layoutRows();
}

int SearchResultList::rowCount() const
{
    return m_results ? int(m_results->result.size()) : 0;
}

SearchResultRowState* SearchResultList::rowState(int row)
{
    if (row < 0 || row >= rowCount())
        return nullptr;
    if (SearchResultRowState* state = m_stateOfRow.value(row))
        return state;
    auto* state = new SearchResultRowState(m_results->result.at(row), m_api, m_states);
    // Only the change to true is passed on; the end of a preview needs nothing from the list.
    connect(state, &SearchResultRowState::showingQuickLookChanged, this, [this, state](bool showing) {
        if (showing)
            Q_EMIT previewRequested(state);
    });
    m_stateOfRow.insert(row, state);
    return state;
}

SearchResultDetailUIView* SearchResultList::rowView(int row) const
{
    return m_views.value(row);
}

QList<SearchResultDetailUIView*> SearchResultList::visibleRowViews() const
{
    // QHash keeps no order, so the row numbers are sorted to give top to bottom.
    QList<int> rows = m_views.keys();
    std::sort(rows.begin(), rows.end());
    QList<SearchResultDetailUIView*> views;
    for (const int row : rows)
        views.append(m_views.value(row));
    return views;
}

QRect SearchResultList::rowRect(int row) const
{
    if (row < 0 || row >= rowCount())
        return {};
    return QRect(0, int(m_offsets[std::size_t(row)]), viewport()->width(), m_heights[std::size_t(row)]);
}

void SearchResultList::scrollToRow(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    verticalScrollBar()->setValue(int(m_offsets[std::size_t(row)]));
}

QSize SearchResultList::sizeHint() const
{
    return {600, 400};
}

void SearchResultList::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Disclosed rows wrap anew at the new width; the others keep their height.
    for (auto it = m_views.cbegin(); it != m_views.cend(); ++it)
        setRowHeight(it.key(), measuredHeight(it.value()));
    updateScrollRange();
    layoutRows();
}

// The distances are not needed, as layoutRows() places every widget from the bar's current value.
void SearchResultList::scrollContentsBy(int, int)
{
    layoutRows();
}

bool SearchResultList::eventFilter(QObject* watched, QEvent* event)
{
    // A row that changes what it shows (disclosed, tags wrapped) asks for a new layout.
    if (event->type() == QEvent::LayoutRequest && !m_layingOut)
        scheduleLayout();
    return QAbstractScrollArea::eventFilter(watched, event);
}

bool SearchResultList::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::LayoutRequest)
        scheduleLayout();
    return QAbstractScrollArea::viewportEvent(event);
}

void SearchResultList::scheduleLayout()
{
    // Several rows may ask during one turn of the event loop; the flag folds their requests into a
    // single pass.
    if (m_layoutScheduled)
        return;
    m_layoutScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the work, so a request raised during this pass can queue another.
            m_layoutScheduled = false;
            for (auto it = m_views.cbegin(); it != m_views.cend(); ++it)
                setRowHeight(it.key(), measuredHeight(it.value()));
            updateScrollRange();
            layoutRows();
        },
        Qt::QueuedConnection);
}

int SearchResultList::measuredHeight(SearchResultDetailUIView* view) const
{
    const int width = viewport()->width();
    // Wrapped text and tags make the height depend on the width; the plain size hint serves rows
    // whose layout has no such part.
    return view->hasHeightForWidth() ? view->heightForWidth(width) : view->sizeHint().height();
}

void SearchResultList::setRowHeight(int row, int height)
{
    const auto index = std::size_t(row);
    if (m_heights[index] == height)
        return;
    const qint64 change = height - m_heights[index];
    m_heights[index] = height;
    // The row's own top stays and all later ones move. With heights of 50, raising row 1 to 120
    // turns 0, 50, 100, 150 into 0, 50, 170, 220.
    for (std::size_t i = index + 1; i < m_offsets.size(); ++i)
        m_offsets[i] += change;
}

void SearchResultList::updateScrollRange()
{
    const qint64 total = m_offsets.empty() ? 0 : m_offsets.back();
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    // Content 1000 high in a viewport of 400 scrolls from 0 to 600; shorter content gives 0. A
    // smaller range can lower the value and so re-enter layoutRows(), which changes m_views, so no
    // loop over m_views may be running here.
    bar->setRange(0, int(std::max<qint64>(0, total - viewport()->height())));
}

// Needs at least one row. The search leaves out the final total, so a y beyond the end gives the
// last row. With tops 0, 50, 100, a y of 50 finds the entry after row 1 and steps back to it.
int SearchResultList::rowAt(int y) const
{
    // The last row whose top is at or above y.
    const auto it = std::upper_bound(m_offsets.begin(), m_offsets.end() - 1, qint64(y));
    return std::max(0, int(it - m_offsets.begin()) - 1);
}

void SearchResultList::layoutRows()
{
    m_layingOut = true;
    const int rows = rowCount();
    const int top = verticalScrollBar()->value();
    const int bottom = top + viewport()->height();
    const int width = viewport()->width();
    int first = rows > 0 ? rowAt(top) : 0;
    // An empty range to begin with: if the loop reaches no row, every widget is dropped below.
    int last = first - 1;

    // Build what comes into sight, measuring as it goes, so the rows below move down
    // when a built row turns out higher than assumed.
    for (int row = first; row < rows && m_offsets[std::size_t(row)] < bottom; ++row) {
        SearchResultDetailUIView* view = m_views.value(row);
        if (!view) {
            view = new SearchResultDetailUIView(rowState(row), row % 2, m_invite, viewport());
            view->installEventFilter(this);
            m_views.insert(row, view);
        }
        // Measured before the loop tests the next row's top, so a tall row ends the loop sooner
        // and fewer widgets are built.
        setRowHeight(row, measuredHeight(view));
        last = row;
    }
    for (auto it = m_views.begin(); it != m_views.end();) {
        if (it.key() < first || it.key() > last) {
            // Deleted later: the row may be the sender of what led here.
            it.value()->hide();
            it.value()->deleteLater();
            it = m_views.erase(it);
        } else {
            ++it;
        }
    }
    // Placement waits until all heights are known. Offsets count from the top of the list, widgets
    // from the top of the viewport: offset 500 with the bar at 480 gives y 20.
    for (auto it = m_views.cbegin(); it != m_views.cend(); ++it) {
        const auto index = std::size_t(it.key());
        it.value()->setGeometry(0, int(m_offsets[index] - top), width, m_heights[index]);
        it.value()->show();
    }
    updateScrollRange();
    m_layingOut = false;
}
