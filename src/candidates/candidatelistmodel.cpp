/*
 * Shows the candidates of a Model to Qt's views as a flat list. It stores no rows: each query
 * reads the source's dbRecords(). The source's signals before and after a change become the begin
 * and end calls Qt requires, so the source must emit the first before touching its list and the
 * second after. Without a source the list is empty.
 */
#include "candidatelistmodel.h"

#include "app/model.h"

CandidateListModel::CandidateListModel(QObject* parent)
    : QAbstractListModel(parent)
{}

void CandidateListModel::setSourceModel(Model* model)
{
    if (m_model == model)
        return;
    // The reset spans the whole swap, so that views drop their indexes into the old list.
    beginResetModel();
    // Only the connections made here are cut, by their handles.
    for (const QMetaObject::Connection& connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_model = model;
    if (m_model) {
        m_connections << connect(m_model, &Model::recordsAboutToBeInserted, this,
                                 [this](int first, int last) { beginInsertRows({}, first, last); });
        m_connections << connect(m_model, &Model::recordsInserted, this, [this] { endInsertRows(); });
        m_connections << connect(m_model, &Model::recordsAboutToBeRemoved, this,
                                 [this](int first, int last) { beginRemoveRows({}, first, last); });
        m_connections << connect(m_model, &Model::recordsRemoved, this, [this] { endRemoveRows(); });
        m_connections << connect(m_model, &Model::notStoredChanged, this, &CandidateListModel::markChanged);
        m_connections << connect(m_model, &QObject::destroyed, this, [this] {
            beginResetModel();
            m_connections.clear();
            endResetModel();
        });
    }
    endResetModel();
}

int CandidateListModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a row, and rows in a flat list have no children.
    if (parent.isValid() || !m_model)
        return 0;
    return int(m_model->dbRecords().size());
}

QVariant CandidateListModel::data(const QModelIndex& index, int role) const
{
    // record() gives null without a source too, so past the check below m_model can be used
    // freely.
    const DBRecordPtr row = record(index.row());
    if (!row || index.parent().isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return row->name();
    case Qt::ToolTipRole:
        if (m_model->isNotStored(row->email()))
            return QString(row->name() + QLatin1Char('\n') + row->profession() + QLatin1Char('\n') +
                           notStoredNote);
        return QString(row->name() + QLatin1Char('\n') + row->profession());
    case Qt::AccessibleTextRole:
        // What a screen reader says of the row: who, and what they do.
        return row->profession().isEmpty() ? row->name()
                                           : QString(row->name() + QStringLiteral(", ") + row->profession());
    case NotStoredRole:
        return m_model->isNotStored(row->email());
    case ProfessionRole:
        return row->profession();
    case EmojiRole:
        return emojiForGender(row->jsonCVData().gender);
    case RecordRole:
        return QVariant::fromValue(row);
    default:
        return {};
    }
}

// The standard names are kept and the model's own added to them.
QHash<int, QByteArray> CandidateListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(ProfessionRole, "profession");
    names.insert(EmojiRole, "emoji");
    names.insert(RecordRole, "record");
    names.insert(NotStoredRole, "notStored");
    return names;
}

// Null for a row out of range, such as the -1 of an invalid index.
DBRecordPtr CandidateListModel::record(int row) const
{
    if (!m_model || row < 0 || row >= m_model->dbRecords().size())
        return nullptr;
    return m_model->dbRecords().at(row);
}

int CandidateListModel::rowOf(const DBRecordPtr& record) const
{
    return m_model ? int(m_model->indexOf(record)) : -1;
}

// Three code points, a person, a zero-width joiner and a laptop, make one emoji. Any value but
// "Masculino" gives the woman.
QString CandidateListModel::emojiForGender(const QString& gender)
{
    return gender == QStringLiteral("Masculino") ? QStringLiteral("\U0001F468\u200D\U0001F4BB")
                                                 : QStringLiteral("\U0001F469\u200D\U0001F4BB");
}

// Goes through all rows without stopping at a match, so records sharing an address are all
// refreshed. Only the roles that depend on the stored state are named.
void CandidateListModel::markChanged(const QString& email)
{
    const QList<DBRecordPtr>& records = m_model->dbRecords();
    for (int row = 0; row < records.size(); ++row) {
        if (records.at(row)->email() == email)
            Q_EMIT dataChanged(index(row), index(row), {Qt::ToolTipRole, NotStoredRole});
    }
}
