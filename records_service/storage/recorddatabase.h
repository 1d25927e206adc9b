#pragma once

#include "readerpool.h"
#include "records/dbrecord.h"
#include "records/dbrecordresponse.h"
#include "recordstorage.h"
#include "sqlite/sqliteconnection.h"
#include "vectorstore.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <thread>
#include <tl/expected.hpp>
#include <vector>

struct sqlite3;

// The résumés on disk: SQLite in WAL mode with full syncs, so a write that returned
// survives a crash of the process or of the machine. PDFs live in a table of their own
// so that scanning `curriculums` never reads them. Safe to use from several threads:
// writes are serialised, and those that wait meanwhile share the next commit; reads
// (the list, PDFs, the rows still to embed) each take a read connection of their own
// and never wait for a write. Every stored vector is also kept in `vectors()`, in step
// with each commit and rebuilt at open.
class RecordDatabase : public RecordStorage
{
public:
    static constexpr int schemaVersion = 1;
    static constexpr int pageSize = 16384; // a résumé with its 768-float vector fits one page

    // At most `vectorsAtOnce` stored vectors are read into memory before it returns; the
    // rest is read on a thread of its own once readRemainingVectors() is called (searches
    // meanwhile are answered by SQLite alone). A line says when they all are.
    static tl::expected<std::unique_ptr<RecordDatabase>, QString> open(const QString& path,
                                                                       int vectorsAtOnce = 100'000);
    // Whether `path` may become or is a records database, found without changing a byte:
    // absent or empty, marked as ours (application_id), or unmarked but holding the
    // schema that this service made before it marked its files. open() asks it first.
    static tl::expected<void, QString> inspect(const QString& path);
    static constexpr qint32 applicationId = 0x516e6452; // "QndR"
    ~RecordDatabase() override;

    const QString& path() const { return m_path; }

    // Stores the record; one with the same e-mail is replaced. The replacement keeps
    // the old vector only when it was made from the same text.
    tl::expected<void, QString> put(const DBRecord& record) override;
    // True when a résumé had that e-mail.
    tl::expected<bool, QString> remove(const QString& email) override;
    // Every résumé in insertion order, without PDFs.
    tl::expected<QList<DBRecordResponse>, QString> list();
    // The same rows without a copy, a few at a time, for writing the list reply straight
    // from them; it may go on from another thread (one at a time). It reads in id order
    // in short read transactions: between pause() and the next rows it holds neither a
    // connection nor a snapshot, and it goes on after the last id it handed out, so a row
    // comes at most once (one stored meanwhile after it, a replaced one again at its new
    // place; one removed before its turn not at all). Its first row is read before it is
    // handed out, so a database that cannot be read fails here.
    class ListScan;
    tl::expected<std::unique_ptr<ListScan>, QString> startList();
    tl::expected<std::unique_ptr<RecordListScan>, QString> startListing() override;
    // None when no résumé has the e-mail; otherwise its PDF, if one is held.
    tl::expected<std::optional<std::optional<QByteArray>>, QString> file(const QString& email) override;

    // Résumés after `afterId` (in id order) that have no vector made by `model`.
    tl::expected<QList<PendingEmbedding>, QString> pendingEmbeddings(const QString& model, qint64 afterId,
                                                                     int limit) override;
    // How many résumés have no vector made by `model` (with no model: no vector at all);
    // a semantic search does not rank them yet. Read once between two commits.
    tl::expected<qint64, QString> pendingEmbeddingCount(const QString& model) override;
    // False when the résumé is gone (deleted or replaced meanwhile).
    tl::expected<bool, QString> storeVector(qint64 id, const QString& model,
                                            const QByteArray& vector) override;
    // Several vectors of `model` in one commit; gives the ids that were stored (the others
    // are gone).
    using NewVector = RecordStorage::NewVector;
    tl::expected<QList<qint64>, QString> storeVectors(const QString& model,
                                                      const QList<NewVector>& vectors) override;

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
    // The same without holding any reader back: under the write lock, readers that begin
    // meanwhile see the last commit, and once it is in the file they read the file alone,
    // so only those already reading an older state or the log are waited for, at most
    // `readerWait` (writes wait meanwhile). False when they outlasted it: the log is then
    // copied as far as they let it and left for another try.
    tl::expected<bool, QString> restartLog(std::chrono::milliseconds readerWait);
    // The write-ahead log is checkpointed passively as it grows, but a reader that
    // overlaps the writes keeps it from restarting, so it grows on under a steady mix of
    // searches and writes. When a commit leaves it at `frames` frames or more, `handler`
    // runs on the writing thread (it should only schedule a checkpoint()).
    void setWalLimit(int frames, std::function<void()> handler);

    // Odd while a commit is under way, and one more after each: readers that must all
    // see the same snapshot start their transactions between two equal even readings.
    std::uint64_t commitSequence() const { return m_commitSequence.load(std::memory_order_acquire); }

    const VectorStore& vectors() const { return m_vectors; }
    void readRemainingVectors();

private:
    friend class ListScan;
    RecordDatabase();
    PooledReader reader();
    // Reads up to `rows` stored vectors after `afterId` into memory; true when there may be more.
    tl::expected<bool, QString> loadVectors(qint64& afterId, int rows);
    void loadRemainingVectors(qint64 afterId);
    tl::expected<void, QString> migrate();
    tl::expected<qint64, QString> insertRow(const DBRecord& record, const QByteArray& vector,
                                            const QString& vectorModel, const QString& createdAt,
                                            const QString& updatedAt);
    using Work = std::function<tl::expected<void, QString>()>;
    tl::expected<void, QString> inTransaction(const Work& work, VectorStore::Change* change = nullptr);
    // One write of a caller, committed together with those of the callers that came while
    // the commit before it was being made: every commit waits for the disk, and writes
    // that share one wait keep the rate up however many clients write at once.
    struct GroupedWrite;
    tl::expected<void, QString> write(const Work& work, VectorStore::Change* change);
    void commitGroup(const std::vector<GroupedWrite*>& group);
    tl::expected<std::vector<qint64>, QString> deleteReturning(const char* sql, const QString& key);

    static int onWalCommit(void* self, sqlite3* db, const char* name, int frames);

    QString m_path;
    int m_walLimitFrames = 0;
    std::function<void()> m_walLimitHandler;
    std::mutex m_writeMutex;
    SqliteConnection m_writer;
    std::atomic<std::uint64_t> m_commitSequence{0};
    VectorStore m_vectors;
    std::thread m_loader;
    qint64 m_remainingAfter = -1; // where the vectors left after the open begin
    bool m_closing = false;       // under the write lock
    std::shared_ptr<ReaderPool> m_readers;
    std::mutex m_groupMutex;
    std::condition_variable m_groupDone;
    std::vector<GroupedWrite*> m_waiting; // writes for the next commit
    bool m_committing = false;            // a caller is committing a group
    struct PendingCount
    {
        std::uint64_t commitSequence = 1; // odd: none yet
        QString model;
        qint64 count = 0;
    };
    std::mutex m_pendingMutex;
    PendingCount m_pendingCount;
};

class RecordDatabase::ListScan : public RecordListScan
{
public:
    ~ListScan() override;
    bool next(const std::function<void(const ListedRow&)>& each, int rows) override;
    void pause() override;
    const QString& error() const override { return m_error; }

private:
    friend class RecordDatabase;
    class Parts;
    explicit ListScan(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> m_parts;
    QString m_error;
};
