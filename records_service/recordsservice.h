#pragma once

#include "embedding/embeddingworker.h"
#include "search/searchengine.h"
#include "serviceoptions.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <QFuture>
#include <QObject>
#include <QThreadPool>
#include <QTimer>
#include <tl/expected.hpp>

class AccessGate;
class HttpFront;
class PgRecordStore;
class PgSearch;
class RecordDatabase;
class RecordsApi;
struct HttpReply;
struct HttpRequestData;

// quenda-records put together: the database, the search engine, the embedding worker
// and the HTTP front. Database work runs on a thread pool; the event loop only
// routes, writes replies and talks to the Ollama server.
class RecordsService : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 maxBodySize = 32 * 1024 * 1024;
    static constexpr qint64 maxSqliteHeap = qint64(1) << 30;
    // 64 MiB of 16 KiB pages: past this the log is emptied. Readers of older states are
    // waited for this long at a time (writes wait meanwhile, searches do not); after so
    // many tries that they outlast, the searches are held back until it is done.
    static constexpr int walLimitFrames = 4096;
    static constexpr std::chrono::milliseconds checkpointReaderWait{250};
    static constexpr int maxFailedRestarts = 4;

    explicit RecordsService(ServiceOptions options, QObject* parent = nullptr);
    ~RecordsService() override;

    // Settings that tests shorten; to be set before start().
    void setSearchLimits(const SearchEngine::Limits& limits) { m_searchLimits = limits; }
    void setRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds max);

    tl::expected<void, QString> start();
    quint16 port() const { return m_port; }
    // http://HOST:PORT (https with TLS) with the real port.
    QString listeningUrl() const;
    EmbeddingWorker* embeddingWorker() const { return m_worker.get(); }

    // Stops accepting, finishes what is in flight, closes the database, then emits
    // finished().
    void shutdown();

Q_SIGNALS:
    void finished();

private:
    QFuture<HttpReply> handle(const HttpRequestData& request);
    void finishShutdown();

    ServiceOptions m_options;
    SearchEngine::Limits m_searchLimits;
    EmbeddingWorker::Options m_workerOptions;
    QThreadPool m_pool;       // lists, files, inserts, deletes, embeddings
    QThreadPool m_searchPool; // searches only: however many run, the rest never waits for them
    std::unique_ptr<RecordDatabase> m_database;
    std::unique_ptr<SearchEngine> m_search;
    // In place of the two above when the résumés are on PostgreSQL.
    std::unique_ptr<PgRecordStore> m_pgStore;
    std::unique_ptr<PgSearch> m_pgSearch;
    std::unique_ptr<RecordsApi> m_api;
    std::unique_ptr<AccessGate> m_gate;
    bool m_tls = false;
    std::unique_ptr<EmbeddingWorker> m_worker;
    HttpFront* m_front = nullptr;
    quint16 m_port = 0;
    bool m_stopping = false;
    std::atomic_bool m_checkpointing{false};
    int m_failedRestarts = 0; // on the checkpoint's thread, one at a time
    QTimer m_drainTimer;
    int m_drainTicks = 0;
};
