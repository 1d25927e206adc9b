#pragma once

#include "records/identifiablesearchresponse.h"
#include "search/searchresultdetailuiview.h"

#include <memory>
#include <QAbstractScrollArea>
#include <QHash>
#include <QPointer>
#include <vector>

class APIRequest;
class SearchResultRowState;

// The rows of a search reply, in the reply's order, scrolling vertically. A reply may
// hold tens of thousands of rows, so a row's widget exists only while the row is in
// sight (built as it scrolls in, dropped as it leaves) and a row's state only once
// the row has been shown. Rows are as high as their widgets ask, disclosed ones too.
class SearchResultList : public QAbstractScrollArea
{
    Q_OBJECT
public:
    explicit SearchResultList(APIRequest* api, QWidget* parent = nullptr);
    ~SearchResultList() override;

    // A new reply: every row starts afresh, scrolled to the top.
    void setResults(std::shared_ptr<IdentifiableSearchResponse> results);
    const std::shared_ptr<IdentifiableSearchResponse>& results() const { return m_results; }
    void setInviteAction(SearchResultDetailUIView::InviteAction invite) { m_invite = std::move(invite); }

    int rowCount() const;
    // The row's state, made on first use.
    SearchResultRowState* rowState(int row);
    // The row's widget while it is in sight, else null.
    SearchResultDetailUIView* rowView(int row) const;
    // The widgets in sight, top to bottom.
    QList<SearchResultDetailUIView*> visibleRowViews() const;
    // Where the row lies in the whole list.
    QRect rowRect(int row) const;
    void scrollToRow(int row);

    QSize sizeHint() const override;

Q_SIGNALS:
    // A row wants its PDF preview shown (its showingQuickLook became true).
    void previewRequested(SearchResultRowState* state);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void layoutRows();
    void scheduleLayout();
    int measuredHeight(SearchResultDetailUIView* view) const;
    void setRowHeight(int row, int height);
    void updateScrollRange();
    int rowAt(int y) const;

    QPointer<APIRequest> m_api;
    SearchResultDetailUIView::InviteAction m_invite;
    std::shared_ptr<IdentifiableSearchResponse> m_results;
    // Parent of this reply's row states, so a new reply drops them all at once.
    QObject* m_states = nullptr;
    QHash<int, SearchResultRowState*> m_stateOfRow;
    QHash<int, SearchResultDetailUIView*> m_views;
    // Row heights and their running sums (offsets[i] is the top of row i).
    std::vector<int> m_heights;
    std::vector<qint64> m_offsets;
    int m_collapsedHeight = 0;
    bool m_layoutScheduled = false;
    bool m_layingOut = false;
};
