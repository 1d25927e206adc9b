/*
 * Gives stored rows their vectors in a loop: fetch() reads a page of pending rows, next() picks
 * one, embed() posts it, onReply() has the vector stored, and next() goes on. Database calls run
 * on the thread pool, but their results return through then(this, ...) to the worker's own thread,
 * so the members need no lock. m_state names the single step in flight, and each continuation
 * checks it first, which drops results that arrive after stop(). Pages are walked upwards by id
 * from 0; an empty page ends the pass in goIdle().
 */
#include "embeddingworker.h"

#include "common/console.h"
#include "ollamaembedding.h"
#include "storage/vectorblob.h"

#include <algorithm>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtConcurrent>
#include <QThreadPool>

EmbeddingWorker::EmbeddingWorker(RecordDatabase& database, QThreadPool& pool, Options options,
                                 QObject* parent)
    : QObject(parent)
    , m_database(database)
    , m_pool(pool)
    , m_options(std::move(options))
    , m_network(new QNetworkAccessManager(this))
{
    m_clock.start();
    // One timer serves both waits, after a server failure and for rows not yet due; either way it
    // starts a new pass from id 0.
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, [this] { fetch(0); });
}

EmbeddingWorker::~EmbeddingWorker()
{
    // Aborts the request while the members its handler uses still exist; the network manager, a
    // child object, is deleted only after them.
    stop();
}

void EmbeddingWorker::start()
{
    if (m_state != State::stopped || m_halted)
        return;
    // The state stays stopped here, so later wake() calls do nothing either.
    if (m_options.model.isEmpty()) {
        console::line(
            QStringLiteral("ℹ️ No embedding model configured (--embedding-model): résumés are stored "
                           "without vectors and semantic searches find nothing"));
        return;
    }
    m_state = State::idle;
    fetch(0);
}

void EmbeddingWorker::wake()
{
    switch (m_state) {
    case State::stopped:
        return;
    case State::idle:
        fetch(0);
        return;
    case State::waiting:
        if (m_retryTimer.isActive()) {
            // Cuts the wait short but leaves the failure counts alone, so another failure still
            // lengthens the next wait, and rows not yet due are still skipped in next().
            m_retryTimer.stop();
            fetch(0);
        }
        return;
    default:
        // A step is in flight; goIdle() will start another pass from id 0, as the new work may lie
        // behind the cursor.
        m_wakePending = true;
        return;
    }
}

void EmbeddingWorker::stop()
{
    // For good: a start() still queued must not bring it back.
    m_halted = true;
    // Set before abort(), which emits finished at once: onReply() must already find the state
    // changed.
    m_state = State::stopped;
    m_retryTimer.stop();
    m_queue.clear();
    if (m_reply)
        m_reply->abort();
}

std::chrono::milliseconds EmbeddingWorker::backoff(int failures) const
{
    // With the defaults, failure 1 waits 1 s, failure 2 waits 2 s and failure 6 waits 32 s;
    // failure 7 reaches 64 s and is cut to 60 s.
    auto delay = m_options.firstRetry;
    for (int i = 1; i < failures && delay < m_options.maxRetry; ++i)
        delay *= 2;
    return std::min(delay, m_options.maxRetry);
}

void EmbeddingWorker::goIdle()
{
    // A pass over every pending row has ended: forget rows that are gone.
    for (auto it = m_rowRetries.begin(); it != m_rowRetries.end();) {
        if (m_seenThisPass.contains(it.key()))
            ++it;
        else
            it = m_rowRetries.erase(it);
    }
    if (m_wakePending) {
        m_wakePending = false;
        fetch(0);
        return;
    }
    if (!m_rowRetries.isEmpty()) {
        // Only rows the server turned away are left: come back when the first is due.
        qint64 due = std::numeric_limits<qint64>::max();
        for (const RowRetry& r : std::as_const(m_rowRetries))
            due = std::min(due, r.dueMs);
        m_state = State::waiting;
        // A row may have come due during the pass, so a negative wait becomes 0.
        m_retryTimer.start(int(std::max<qint64>(due - m_clock.elapsed(), 0)));
        return;
    }
    m_state = State::idle;
    Q_EMIT becameIdle();
}

void EmbeddingWorker::fetch(qint64 afterId)
{
    if (m_state == State::stopped)
        return;
    // Only a pass from the start covers every pending row, so only it may clear the wake flag and
    // restart the set that goIdle() prunes by.
    if (afterId == 0) {
        m_wakePending = false;
        m_seenThisPass.clear();
    }
    m_state = State::fetching;
    m_cursor = afterId;
    // The task takes copies of the model and limit and touches no other member but the database,
    // which must outlive it.
    QtConcurrent::run(&m_pool, [db = &m_database, model = m_options.model, afterId,
                                limit = m_options.batchSize] {
        return db->pendingEmbeddings(model, afterId, limit);
    }).then(this, [this](tl::expected<QList<PendingEmbedding>, QString> page) {
        if (m_state != State::fetching)
            return;
        if (!page) {
            serverAway(QStringLiteral("the database cannot be read: ") + page.error());
            return;
        }
        if (page->isEmpty()) {
            goIdle();
            return;
        }
        m_cursor = page->last().id;
        for (const PendingEmbedding& row : std::as_const(*page))
            m_seenThisPass.insert(row.id);
        m_queue.assign(page->begin(), page->end());
        next();
    });
}

void EmbeddingWorker::next()
{
    if (m_state == State::stopped)
        return;
    while (!m_queue.empty()) {
        const PendingEmbedding row = m_queue.front();
        m_queue.pop_front();
        const auto retry = m_rowRetries.constFind(row.id);
        // Not due yet: the row is left out of this pass, and its entry makes goIdle() set the
        // timer.
        if (retry != m_rowRetries.cend() && retry->dueMs > m_clock.elapsed())
            continue;
        embed(row);
        return;
    }
    fetch(m_cursor);
}

void EmbeddingWorker::embed(const PendingEmbedding& row)
{
    m_state = State::embedding;
    QNetworkReply* reply =
        m_network->post(ollamaembedding::request(m_options.ollamaUrl, m_options.requestTimeout),
                        ollamaembedding::body(m_options.model, row.text));
    m_reply = reply;
    const qint64 id = row.id;
    connect(reply, &QNetworkReply::finished, this, [this, reply, id] {
        reply->deleteLater();
        onReply(reply, id);
    });
}

void EmbeddingWorker::onReply(QNetworkReply* reply, qint64 id)
{
    if (m_state != State::embedding)
        return;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int code = status.isValid() ? status.toInt() : 0;
    if (!status.isValid() || code >= 500 || code == 404) {
        // Not there, failing as a whole, or without the model: every row would fare the same.
        serverAway(status.isValid() ? QStringLiteral("HTTP %1").arg(code) : reply->errorString());
        return;
    }
    // Any other code, such as 400, is charged to this row alone.
    auto vector =
        code == 200
            ? ollamaembedding::parseReply(reply->readAll())
            : tl::expected<std::vector<float>, QString>(tl::unexpected(QStringLiteral("HTTP %1").arg(code)));
    if (!vector) {
        RowRetry& retry = m_rowRetries[id];
        ++retry.failures;
        const auto delay = backoff(retry.failures);
        retry.dueMs = m_clock.elapsed() + delay.count();
        console::line(QStringLiteral("❌ Embedding failed for résumé %1: %2; trying it again in %3 s")
                          .arg(id)
                          .arg(vector.error())
                          .arg(double(delay.count()) / 1000.0));
        next();
        return;
    }
    if (m_serverFailures > 0)
        console::line(QStringLiteral("✅ The embedding server answers again"));
    m_serverFailures = 0;
    m_rowRetries.remove(id);
    vectorblob::normalize(*vector);
    m_state = State::storing;
    QtConcurrent::run(&m_pool, [db = &m_database, id, model = m_options.model,
                                blob = vectorblob::pack(*vector)] {
        return db->storeVector(id, model, blob);
    }).then(this, [this, id](tl::expected<bool, QString> stored) {
        if (m_state != State::storing)
            return;
        if (!stored) {
            serverAway(QStringLiteral("the database cannot be written: ") + stored.error());
            return;
        }
        // False is no error: the worker moves on without a signal.
        if (*stored)
            Q_EMIT embedded(id);
        next();
    });
}

void EmbeddingWorker::serverAway(const QString& reason)
{
    ++m_serverFailures;
    const auto delay = backoff(m_serverFailures);
    console::line(QStringLiteral("❌ Cannot embed résumés (%1); trying again in %2 s")
                      .arg(reason)
                      .arg(double(delay.count()) / 1000.0));
    // The dropped rows are not lost: they are still pending in the database, and the next pass
    // reads them again.
    m_queue.clear();
    m_state = State::waiting;
    m_retryTimer.start(int(delay.count()));
}
