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
    m_folded = folded(text.trimmed());
    invalidateRowsFilter();
}

bool CandidateFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (m_folded.isEmpty())
        return true;
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    const auto record = index.data(CandidateListModel::RecordRole).value<DBRecordPtr>();
    if (!record)
        return false;
    for (const QString& field : {record->name(), record->profession(), record->email()}) {
        if (folded(field).contains(m_folded))
            return true;
    }
    return false;
}
