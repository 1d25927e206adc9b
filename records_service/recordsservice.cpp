/*
 * Starts the records service, answers its requests and shuts it down. start() checks tokens and
 * TLS, opens either a PostgreSQL store or an SQLite file, and sets the API and the embedding
 * worker on top of it. Each request passes the gate and the router in handle(), then runs on a
 * pool; searches have their own, so that long ones don't take the threads of other requests.
 * shutdown() stops accepting and polls until the front is idle or the time is up; finishShutdown()
 * then empties both pools before it releases the stores they use.
 */
#include "recordsservice.h"

#include "common/console.h"
#include "http/accessgate.h"
#include "http/httpfront.h"
#include "http/httproute.h"
#include "http/recordsapi.h"
#include "postgres/pgrecordstore.h"
#include "postgres/pgsearch.h"
#include "servicesecrets.h"
#include "storage/recorddatabase.h"

#include <cstdio>
#include <QtConcurrent>
#include <QThread>
#include <sqlite3.h>

namespace {

// At one tick every 10 ms the cap below comes to 3000 ticks, about 30 seconds.
constexpr int drainIntervalMs = 10;
// Past this, what is still owed is given up and the service exits anyway.
constexpr int maxDrainTicks = 30'000 / drainIntervalMs;

// Lets an answer known at once take the same path as one from a pool, without using a thread.
QFuture<HttpReply> ready(HttpReply reply)
{
    return QtFuture::makeReadyFuture(std::move(reply));
}

} // namespace

RecordsService::RecordsService(ServiceOptions options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    m_workerOptions.ollamaUrl = m_options.ollamaUrl;
    m_workerOptions.model = m_options.embeddingModel;
    // The minimum matters on small machines: with 2 cores this pool gets 4 threads and the search
    // pool 2; with 8 cores both get 8.
    m_pool.setMaxThreadCount(std::max(4, QThread::idealThreadCount()));
    m_searchPool.setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
    m_drainTimer.setInterval(drainIntervalMs);
    connect(&m_drainTimer, &QTimer::timeout, this, [this] {
        if ((m_front && m_front->isIdle()) || ++m_drainTicks > maxDrainTicks)
            finishShutdown();
    });
}

RecordsService::~RecordsService()
{
    if (m_worker)
        m_worker->stop();
    // Deleted by hand although it is a child: QObject would delete it only after the members are
    // gone, among them the gate it points to. With the front gone no new request comes in, so the
    // waits below see the last tasks, which still use m_api.
    delete m_front;
    m_front = nullptr;
    m_searchPool.waitForDone();
    m_pool.waitForDone();
}

// To be called before start(), which makes the worker from these options.
void RecordsService::setRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds max)
{
    m_workerOptions.firstRetry = first;
    m_workerOptions.maxRetry = max;
}

tl::expected<void, QString> RecordsService::start()
{
    // The tokens and the TLS files are checked before the database is looked at.
    QList<QByteArray> tokens = m_options.tokens;
    if (!m_options.tokenFile.isEmpty()) {
        const auto fromFile = servicesecrets::readTokenFile(m_options.tokenFile);
        if (!fromFile)
            return tl::unexpected(fromFile.error());
        tokens += *fromFile;
    }
    // Without a token only a loopback address is accepted as it is; elsewhere the start fails
    // unless allowUnauthenticated is set, and then it warns. Tokens from the options and from the
    // file have been added together by now.
    if (tokens.isEmpty() && !m_options.listenAddress.isLoopback()) {
        if (!m_options.allowUnauthenticated)
            return tl::unexpected(
                QStringLiteral("%1 is not a loopback address and no access token is set: give --token-file "
                               "PATH or QUENDA_RECORDS_TOKEN (or --allow-unauthenticated to let anyone "
                               "who reaches the port read and change every résumé)")
                    .arg(m_options.listenHost));
        std::fprintf(stderr,
                     "quenda-records: warning: no access token; anyone who reaches %s reads and "
                     "changes every résumé\n",
                     m_options.listenHost.toLocal8Bit().constData());
    }
    std::optional<QSslConfiguration> tls;
    if (!m_options.tlsCertificate.isEmpty()) {
        auto configuration = servicesecrets::tlsConfiguration(m_options.tlsCertificate, m_options.tlsKey);
        if (!configuration)
            return tl::unexpected(configuration.error());
        tls = std::move(*configuration);
    }
    m_tls = tls.has_value();
    m_gate = std::make_unique<AccessGate>(AccessTokens(tokens));

    // One query can make a value of up to 64 MB per column and thousands of columns:
    // past this, SQLite's allocations fail and the query is answered with the error
    // instead of the process growing until the system stops it.
    sqlite3_hard_heap_limit64(maxSqliteHeap);
    // The file is changed (created, switched to WAL, given its tables) only once the
    // rest of the start has worked: a start that fails leaves it as it was.
    const bool postgres = PgRecordStore::isAddress(m_options.databasePath);
    // Kept in locals until the port is open, so that a failed start closes them again. The search
    // is declared after the store it was opened on, and so is destroyed before it.
    std::unique_ptr<PgRecordStore> pgStore;
    std::unique_ptr<PgSearch> pgSearch;
    if (postgres) {
        auto store = PgRecordStore::open(m_options.databasePath.toUtf8());
        if (!store)
            return tl::unexpected(QStringLiteral("cannot open the database: ") + store.error());
        auto search = PgSearch::open(**store, m_searchLimits, m_options.searchDatabase.toUtf8());
        if (!search)
            return tl::unexpected(QStringLiteral("cannot open the database: ") + search.error());
        pgStore = std::move(*store);
        pgSearch = std::move(*search);
    } else if (auto ours = RecordDatabase::inspect(m_options.databasePath); !ours) {
        return tl::unexpected(QStringLiteral("cannot open the database: ") + ours.error());
    }
    m_front =
        new HttpFront([this](const HttpRequestData& request) { return handle(request); }, maxBodySize, this);
    m_front->setAccessGate(m_gate.get());
    const auto port = m_front->listen(m_options.listenAddress, m_options.port, tls);
    if (!port)
        return tl::unexpected(
            QStringLiteral("cannot listen on %1:%2: ").arg(m_options.listenHost).arg(m_options.port) +
            port.error());
    // No request is read before the event loop runs again, so the database is in place
    // for the first one.
    if (postgres) {
        m_pgStore = std::move(pgStore);
        m_pgSearch = std::move(pgSearch);
        m_api = std::make_unique<RecordsApi>(*m_pgStore, *m_pgSearch, m_workerOptions.model);
        m_worker = std::make_unique<EmbeddingWorker>(*m_pgStore, m_pool, m_workerOptions);
        m_port = *port;
        QTimer::singleShot(0, m_worker.get(), &EmbeddingWorker::start);
        return {};
    }
    auto database = RecordDatabase::open(m_options.databasePath);
    // The port is already open here; deleting the front closes it, so that a failed start doesn't
    // leave a listener without a database.
    if (!database) {
        delete m_front;
        m_front = nullptr;
        return tl::unexpected(QStringLiteral("cannot open the database: ") + database.error());
    }
    // The search, the API and the worker are built on the database, so it has to be in its member
    // first.
    m_database = std::move(*database);
    m_search = std::make_unique<SearchEngine>(m_options.databasePath, m_database.get(), m_searchLimits);
    m_api = std::make_unique<RecordsApi>(*m_database, *m_search, m_workerOptions.model);
    m_worker = std::make_unique<EmbeddingWorker>(*m_database, m_pool, m_workerOptions);
    m_database->setWalLimit(walLimitFrames, [this] {
        // Lets one restart run at a time: calls that come while it is under way return at once. It
        // also means that m_failedRestarts is touched by one task only at any moment.
        if (m_checkpointing.exchange(true))
            return;
        m_pool.start([this] {
            // The searches go on meanwhile; they are held back only when readers of old
            // states (long answers still being sent) kept the log from restarting again
            // and again.
            const auto restarted = m_database->restartLog(checkpointReaderWait);
            // An error and a restart that didn't happen count alike. Only failures in a row add
            // up, since a success sets the count back to zero.
            if (restarted && *restarted) {
                m_failedRestarts = 0;
            } else if (++m_failedRestarts >= maxFailedRestarts) {
                m_search->runWithoutSearches([this] { m_database->checkpoint(); });
                m_failedRestarts = 0;
            }
            // Cleared last, or a second task could start while this one still changes the count.
            m_checkpointing = false;
        });
    });
    m_port = *port;
    // From the event loop, so that the caller's "Listening on" line comes first.
    QTimer::singleShot(0, m_worker.get(), &EmbeddingWorker::start);
    // The database may have been released by a shutdown before this timer fires, hence the test.
    QTimer::singleShot(0, this, [this] {
        if (m_database)
            m_database->readRemainingVectors();
    });
    return {};
}

QString RecordsService::listeningUrl() const
{
    const bool v6 = m_options.listenAddress.protocol() == QAbstractSocket::IPv6Protocol;
    const QString host = v6 && !m_options.listenHost.startsWith(QLatin1Char('['))
                             ? QLatin1Char('[') + m_options.listenHost + QLatin1Char(']')
                             : m_options.listenHost;
    return (m_tls ? QStringLiteral("https://") : QStringLiteral("http://")) + host + QLatin1Char(':') +
           QString::number(m_port);
}

// Refusals and routing errors are answered on the spot; the rest goes to a pool with a plain
// pointer to the API, which stays valid because the destructor waits for both pools.
QFuture<HttpReply> RecordsService::handle(const HttpRequestData& request)
{
    // Before anything else, so that a caller without a token learns nothing.
    if (auto refused = m_gate->refusal(request))
        return std::move(*refused);
    if (request.body.size() > maxBodySize)
        return ready(HttpReply::error(
            413, QStringLiteral("the request body is larger than %1 bytes").arg(maxBodySize)));
    const HttpRoute route = routeRequest(request.method, request.path);
    RecordsApi* api = m_api.get();
    switch (route.kind) {
    case HttpRoute::Kind::notFound:
        return ready(
            HttpReply::error(404, QStringLiteral("no such path: ") + QString::fromUtf8(request.path)));
    case HttpRoute::Kind::methodNotAllowed: {
        HttpReply reply = HttpReply::error(
            405, QStringLiteral("%1 is not allowed here; allowed: %2")
                     .arg(QString::fromLatin1(request.method), QString::fromLatin1(route.allow)));
        reply.headers.append({QByteArrayLiteral("Allow"), route.allow});
        return ready(std::move(reply));
    }
    case HttpRoute::Kind::list:
        return QtConcurrent::run(&m_pool, [api] { return api->listStreamed(); });
    case HttpRoute::Kind::file:
        // The address is copied into the task, as `route` is gone once this function returns.
        return QtConcurrent::run(&m_pool, [api, email = route.email] { return api->file(email); });
    case HttpRoute::Kind::remove:
        return QtConcurrent::run(&m_pool, [api, email = route.email] { return api->remove(email); });
    // The arrival time is taken before the task is queued, so search() gets the moment the request
    // came in, not the moment a thread became free.
    case HttpRoute::Kind::search:
        return QtConcurrent::run(&m_searchPool,
                                 [api, body = request.body, arrived = std::chrono::steady_clock::now()] {
                                     return api->search(body, arrived);
                                 });
    // The continuation runs in this object's thread, so the worker isn't woken from a pool thread.
    // Only a 201 wakes it; other replies pass through unchanged.
    case HttpRoute::Kind::insert:
        return QtConcurrent::run(&m_pool, [api, body = request.body] { return api->insert(body); })
            .then(this, [this](HttpReply reply) {
                if (reply.status == 201 && m_worker)
                    m_worker->wake();
                return reply;
            });
    }
    return ready(HttpReply::error(500, QStringLiteral("unrouted request")));
}

void RecordsService::shutdown()
{
    if (m_stopping)
        return;
    m_stopping = true;
    // Without a front there is nothing to drain. Going through the event loop still lets
    // shutdown() return before finished() is emitted.
    if (!m_front) {
        QTimer::singleShot(0, this, &RecordsService::finishShutdown);
        return;
    }
    m_front->stopAccepting();
    if (m_worker)
        m_worker->stop();
    m_drainTicks = 0;
    m_drainTimer.start();
}

void RecordsService::finishShutdown()
{
    m_drainTimer.stop();
    if (m_front)
        m_front->closeConnections();
    // The order matters: tasks still running use the stores, so both pools are emptied first, and
    // each search goes before the store it was built on. finished() comes last, when all of them
    // are released.
    m_searchPool.waitForDone();
    m_pool.waitForDone();
    m_search.reset();
    m_database.reset();
    m_pgSearch.reset();
    m_pgStore.reset();
    Q_EMIT finished();
}
