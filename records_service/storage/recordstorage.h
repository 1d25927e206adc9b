#pragma once

#include "records/dbrecord.h"

#include <functional>
#include <memory>
#include <optional>
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <tl/expected.hpp>

// A row of the list as stored: UTF-8 texts, valid during the call that hands it out.
struct ListedRow
{
    QByteArrayView name;
    QByteArrayView profession;
    QByteArrayView email;
    QByteArrayView summarizedText;
    QByteArrayView invitationMail;
    QByteArrayView jsonCVData;
};

// A stored résumé whose vector is missing or was made by another model.
struct PendingEmbedding
{
    qint64 id = 0;
    QString text; // what the vector is made from
};

// How the error of a database server that cannot be reached begins (a failover under
// way): the caller is answered 503, to try again, rather than told of a fault.
inline QString unreachableDatabase()
{
    return QStringLiteral("the database server cannot be reached");
}

// The list of résumés handed out a few rows at a time.
class RecordListScan
{
public:
    virtual ~RecordListScan() = default;
    // Hands out up to `rows` rows; false once the scan has ended (or failed: see error()).
    virtual bool next(const std::function<void(const ListedRow&)>& each, int rows) = 0;
    // Lets go of what the scan holds (a connection, a snapshot) until the next rows.
    virtual void pause() = 0;
    // Empty unless the database failed during the scan.
    virtual const QString& error() const = 0;
};

// What the endpoints and the embedding worker ask of the database, whichever holds
// the résumés (the SQLite file or a PostgreSQL server). Safe to use from several threads.
class RecordStorage
{
public:
    virtual ~RecordStorage() = default;
    // Stores the record; one with the same e-mail is replaced (and goes to the end of
    // the insertion order). The replacement keeps the old vector only when it was made
    // from the same text.
    virtual tl::expected<void, QString> put(const DBRecord& record) = 0;
    // True when a résumé had that e-mail.
    virtual tl::expected<bool, QString> remove(const QString& email) = 0;
    // Every résumé in insertion order, without PDFs; the first row is read before the
    // scan is handed out, so a database that cannot be read fails here.
    virtual tl::expected<std::unique_ptr<RecordListScan>, QString> startListing() = 0;
    // None when no résumé has the e-mail; otherwise its PDF, if one is held.
    virtual tl::expected<std::optional<std::optional<QByteArray>>, QString> file(const QString& email) = 0;
    // Résumés after `afterId` (in id order) that have no vector made by `model`.
    virtual tl::expected<QList<PendingEmbedding>, QString> pendingEmbeddings(const QString& model,
                                                                             qint64 afterId, int limit) = 0;
    // How many résumés have no vector made by `model` (with no model: no vector at all).
    virtual tl::expected<qint64, QString> pendingEmbeddingCount(const QString& model) = 0;
    // False when the résumé is gone (deleted or replaced meanwhile).
    virtual tl::expected<bool, QString> storeVector(qint64 id, const QString& model,
                                                    const QByteArray& vector) = 0;
    // Several vectors of `model` in one commit; gives the ids that were stored (the others
    // are gone).
    struct NewVector
    {
        qint64 id = 0;
        QByteArray vector;
    };
    virtual tl::expected<QList<qint64>, QString> storeVectors(const QString& model,
                                                              const QList<NewVector>& vectors) = 0;
};
