#pragma once

#include "records/dbrecord.h"
#include "records/dbrecordresponse.h"
#include "sqlite/sqliteconnection.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <tl/expected.hpp>

// A row of the list as stored: UTF-8 texts, valid during the call that hands it out.
struct sqlite3;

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

// The résumés on disk: SQLite in WAL mode with full syncs, so a write that returned
// survives a crash of the process or of the machine. PDFs live in a table of their own
// so that scanning `curriculums` never reads them. Safe to use from several threads:
// writes are serialised, the list and PDF reads use a connection of their own.
class RecordDatabase
{
public:
    static constexpr int schemaVersion = 1;
    static constexpr int pageSize = 16384; // a résumé with its 768-float vector fits one page

    static tl::expected<std::unique_ptr<RecordDatabase>, QString> open(const QString& path);
    // Whether `path` may become or is a records database, found without changing a byte:
    // absent or empty, marked as ours (application_id), or unmarked but holding the
    // schema that this service made before it marked its files. open() asks it first.
    static tl::expected<void, QString> inspect(const QString& path);
    static constexpr qint32 applicationId = 0x516e6452; // "QndR"
    ~RecordDatabase();

    const QString& path() const { return m_path; }

    // Stores the record; one with the same e-mail is replaced. The replacement keeps
    // the old vector only when it was made from the same text.
    tl::expected<void, QString> put(const DBRecord& record);
    // True when a résumé had that e-mail.
    tl::expected<bool, QString> remove(const QString& email);
    // Every résumé in insertion order, without PDFs.
    tl::expected<QList<DBRecordResponse>, QString> list();
    // The same rows without a copy, for writing the list reply straight from them.
    tl::expected<void, QString> scanList(const std::function<void(const ListedRow&)>& each);
    // None when no résumé has the e-mail; otherwise its PDF, if one is held.
    tl::expected<std::optional<std::optional<QByteArray>>, QString> file(const QString& email);

    // Résumés after `afterId` (in id order) that have no vector made by `model`.
    tl::expected<QList<PendingEmbedding>, QString> pendingEmbeddings(const QString& model, qint64 afterId,
                                                                     int limit);
    // False when the résumé is gone (deleted or replaced meanwhile).
    tl::expected<bool, QString> storeVector(qint64 id, const QString& model, const QByteArray& vector);

    // Many résumés with their vectors in one transaction, for imports and benchmarks.
    struct BulkRow
    {
        DBRecord record;
        QByteArray vector;
        QString vectorModel;
    };
    tl::expected<void, QString> putMany(const QList<BulkRow>& rows);
    // Copies the write-ahead log into the file and empties it; waits for readers.
    tl::expected<void, QString> checkpoint();
    // The write-ahead log is checkpointed passively as it grows, but a reader that
    // overlaps the writes keeps it from restarting, so it grows on under a steady mix of
    // searches and writes. When a commit leaves it at `frames` frames or more, `handler`
    // runs on the writing thread (it should only schedule a checkpoint()).
    void setWalLimit(int frames, std::function<void()> handler);

    // Held while no write can commit: readers that must all see the same snapshot
    // start their transactions under it.
    std::unique_lock<std::mutex> lockWrites() { return std::unique_lock<std::mutex>(m_writeMutex); }

private:
    RecordDatabase() = default;
    tl::expected<void, QString> migrate();
    tl::expected<void, QString> insertRow(const DBRecord& record, const QByteArray& vector,
                                          const QString& vectorModel, const QString& createdAt,
                                          const QString& updatedAt);
    tl::expected<void, QString> inTransaction(const std::function<tl::expected<void, QString>()>& work);

    static int onWalCommit(void* self, sqlite3* db, const char* name, int frames);

    QString m_path;
    int m_walLimitFrames = 0;
    std::function<void()> m_walLimitHandler;
    std::mutex m_writeMutex;
    SqliteConnection m_writer;
    std::mutex m_readMutex;
    SqliteConnection m_reader;
};
