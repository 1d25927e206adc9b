/*
 * Accepts or hides candidate rows by a plain substring test between two folded strings, the typed
 * filter and the record's own text. Folded record texts are cached by record id: filterAcceptsRow
 * fills the cache while filtering, and the source model's signals empty it. Those connections
 * belong to one source model, so setSourceModel drops them together with the cache before it takes
 * another.
 */
#include "candidatefiltermodel.h"

#include "candidatelistmodel.h"

CandidateFilterModel::CandidateFilterModel(QObject* parent)
    : QSortFilterProxyModel(parent)
{
    // The list's own order, row for row: nothing is sorted here.
    setDynamicSortFilter(true);
}

QString CandidateFilterModel::folded(const QString& text)
{
    // Compatibility decomposition splits "é" into "e" and a combining accent, which the loop then
    // drops.
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (!c.isMark())
            out += c;
    }
    return out.toCaseFolded();
}

void CandidateFilterModel::setFilterText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    // Outer spaces do not count: "ana " filters like "ana", and spaces alone fold to an empty
    // filter.
    m_folded = folded(text.trimmed());
    invalidateRowsFilter();
}

void CandidateFilterModel::setSourceModel(QAbstractItemModel* source)
{
    for (const QMetaObject::Connection& connection : std::as_const(m_sourceConnections))
        disconnect(connection);
    m_sourceConnections.clear();
    m_foldedTexts.clear();
    // Connected before the proxy's own: its filtering of the changed rows must not meet
    // their old texts.
    if (source) {
        // Removal is caught beforehand, while the rows can still give their record ids.
        m_sourceConnections = {
            connect(source, &QAbstractItemModel::modelReset, this, [this] { m_foldedTexts.clear(); }),
            connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                    &CandidateFilterModel::forgetRows),
            connect(source, &QAbstractItemModel::rowsInserted, this, &CandidateFilterModel::forgetRows),
            connect(source, &QAbstractItemModel::dataChanged, this,
                    [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                        forgetRows(topLeft.parent(), topLeft.row(), bottomRight.row());
                    }),
        };
    }
    QSortFilterProxyModel::setSourceModel(source);
}

void CandidateFilterModel::forgetRows(const QModelIndex& parent, int first, int last)
{
    if (m_foldedTexts.isEmpty())
        return;
    for (int row = first; row <= last; ++row) {
        const auto record =
            sourceModel()->index(row, 0, parent).data(CandidateListModel::RecordRole).value<DBRecordPtr>();
        if (record)
            m_foldedTexts.remove(record->id());
    }
}

bool CandidateFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (m_folded.isEmpty())
        return true;
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    const auto record = index.data(CandidateListModel::RecordRole).value<DBRecordPtr>();
    // Reached only with a filter set; an empty one accepts even a row without a record.
    if (!record)
        return false;
    auto cached = m_foldedTexts.constFind(record->id());
    // The newlines keep a filter without one from matching across two fields.
    if (cached == m_foldedTexts.constEnd())
        cached = m_foldedTexts.insert(
            record->id(), folded(record->name() + u'\n' + record->profession() + u'\n' + record->email()));
    return cached->contains(m_folded);
}
