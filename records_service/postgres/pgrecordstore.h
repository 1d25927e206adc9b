#pragma once

#include "pgconnection.h"
#include "pgconnectionpool.h"
#include "pgvectors.h"
#include "storage/recordstorage.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <QByteArray>
#include <QString>
#include <thread>
#include <vector>

// The résumés on a PostgreSQL server, in the schema quenda_records that the service
// makes and marks as its own; the vectors in a table of their own (float32 bytes,
// stored uncompressed in the row) and in memory, read by binary COPY at open. What
// the searches may read is the view quenda_search.curriculums, through a role of its
// own (`searchRole()`) that may read nothing else.
class PgRecordStore : public RecordStorage
{
public:
    static constexpr int schemaVersion = 3;
    // How long a résumé handed out to be embedded is left to this instance.
    static constexpr int claimSeconds = 30;
    static constexpr qint32 applicationId = 0x516e6452; // "QndR", as the SQLite file

    // Whether `database` (the value of --db) names a PostgreSQL server.
    static bool isAddress(const QString& database);
    static tl::expected<std::unique_ptr<PgRecordStore>, QString> open(const QByteArray& address);
    ~PgRecordStore() override;

    const QByteArray& address() const { return m_address; }
    const QByteArray& searchRole() const { return m_searchRole; }
    const PgVectors& vectors() const { return m_vectors; }

    tl::expected<void, QString> put(const DBRecord& record) override;
    tl::expected<bool, QString> remove(const QString& email) override;
    tl::expected<std::unique_ptr<RecordListScan>, QString> startListing() override;
    tl::expected<std::optional<std::optional<QByteArray>>, QString> file(const QString& email) override;
    tl::expected<QList<PendingEmbedding>, QString> pendingEmbeddings(const QString& model, qint64 afterId,
                                                                     int limit) override;
    tl::expected<qint64, QString> pendingEmbeddingCount(const QString& model) override;
    tl::expected<QList<qint64>, QString> storeVectors(const QString& model,
                                                      const QList<NewVector>& vectors) override;
    tl::expected<bool, QString> storeVector(qint64 id, const QString& model,
                                            const QByteArray& vector) override;

    // How far the primary's log is written to disk ("0/16B3748"): every write
    // acknowledged by any instance lies before it.
    tl::expected<QByteArray, QString> flushedPosition();

    // How many times the vectors were read whole (at open, after each reconnect).
    int vectorLoads() const { return m_loads.load(); }

    // A connection of the pool (opened when none is idle), and its return.
    tl::expected<std::unique_ptr<PgConnection>, QString> take();
    void giveBack(std::unique_ptr<PgConnection> connection);

private:
    explicit PgRecordStore(QByteArray address);
    tl::expected<void, QString> migrate(PgConnection& c);
    tl::expected<void, QString> loadVectors(PgConnection& c);
    tl::expected<bool, QString> putOnce(PgConnection& c, const DBRecord& record, qint64& dropped,
                                        qint64& added, QByteArray& keptVector);

    // Keeps the vectors in memory current with the writes of every instance: their
    // notifications name the résumé whose vector changed; after a lost connection
    // (a failover, a restart of the server) the vectors are read whole again, as a
    // notification in flight may be lost.
    // `c`: the connection already listening since before the vectors were read.
    void listen(std::unique_ptr<PgConnection> c);
    bool applyNotification(PgConnection& c, const QByteArray& payload);
    // Some résumé or vector changed, here or on another instance (told by a
    // notification, or possibly missed while the listener was away).
    void changed();

    QByteArray m_address;
    QByteArray m_instance; // a uuid of this run, the owner of its claims
    std::atomic_bool m_stopping{false};
    std::atomic_int m_loads{0};
    std::thread m_listener;
    QByteArray m_searchRole;
    PgVectors m_vectors;
    PgConnectionPool m_pool;
    // The count of résumés without a vector, read once between two changes and
    // served from memory meanwhile (every search reply carries it).
    std::mutex m_pendingMutex;
    std::uint64_t m_changes = 0;
    std::optional<std::pair<QString, qint64>> m_pending;
};
