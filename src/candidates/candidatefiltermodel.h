#pragma once

#include <QSortFilterProxyModel>
#include <QString>

// The candidate list as the sidebar shows it: the rows whose name, profession or
// e-mail holds the filter text, without regard to letter case or accents ("jose"
// finds "José"), in the list's order. An empty filter shows every row.
class CandidateFilterModel : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit CandidateFilterModel(QObject* parent = nullptr);

    void setFilterText(const QString& text);
    const QString& filterText() const { return m_text; }

    // The text as the filter compares it: decomposed, without its combining marks,
    // case-folded.
    static QString folded(const QString& text);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QString m_text;
    QString m_folded;
};
