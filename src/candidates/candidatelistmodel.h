#pragma once

#include "app/model.h"
#include "records/dbrecordrepresentation.h"

#include <QAbstractListModel>
#include <QMetaObject>
#include <QPointer>

// The candidates of the application model as list rows, in the model's order. Rows
// follow the model's inserts and removals one by one, never by a reset, so the view
// keeps its selection and scroll position.
class CandidateListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role
    {
        ProfessionRole = Qt::UserRole + 1,
        EmojiRole,
        RecordRole,    // the DBRecordPtr
        NotStoredRole, // true while the records service does not hold the row
    };

    static inline const QString notStoredNote =
        QStringLiteral("No se pudo guardar en el servicio de registros: se perderá al cerrar Quenda.");

    explicit CandidateListModel(QObject* parent = nullptr);

    // The model whose records are listed; set once it exists.
    void setSourceModel(Model* model);
    Model* sourceModel() const { return m_model; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    DBRecordPtr record(int row) const;
    // The row of the record with this identity, or -1.
    int rowOf(const DBRecordPtr& record) const;

    // 👨‍💻 for exactly "Masculino", 👩‍💻 for any other gender.
    static QString emojiForGender(const QString& gender);

private:
    void markChanged(const QString& email);

    QPointer<Model> m_model;
    QList<QMetaObject::Connection> m_connections;
};

Q_DECLARE_METATYPE(DBRecordPtr)
