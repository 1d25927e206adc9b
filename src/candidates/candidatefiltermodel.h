#pragma once

#include <QHash>
#include <QList>
#include <QSortFilterProxyModel>
#include <QString>
#include <QUuid>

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

    void setSourceModel(QAbstractItemModel* source) override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    void forgetRows(const QModelIndex& parent, int first, int last);

    QString m_text;
    QString m_folded;
    // Each record's "name\nprofession\nemail" folded, by record id: folded once, not on
    // every keystroke. Rows that change, come or go are folded again when next filtered.
    mutable QHash<QUuid, QString> m_foldedTexts;
    QList<QMetaObject::Connection> m_sourceConnections;
};
