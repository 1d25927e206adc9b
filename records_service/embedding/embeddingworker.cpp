/*
 * Runs embedding passes as a state machine: fetch() reads a page of pending rows on the pool,
 * next() cuts batches from the queue, embed() posts one, and onReply() normalises the vectors and
 * stores them on the pool before calling next() again. An empty page ends the pass in goIdle().
 * Each asynchronous step checks m_state when it comes back and gives up if stop() or another
 * transition has moved it on. Failures that concern every row go to serverAway(), those of a
 * single row to rowFailed().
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

EmbeddingWorker::EmbeddingWorker(RecordStorage& database, QThreadPool& pool, Options options, QObject* parent)
    : QObject(parent)
    , m_database(database)
    , m_pool(pool)
    , m_options(std::move(options))
    , m_network(new QNetworkAccessManager(this))
{
    m_clock.start();
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, [this] { fetch(0); });
}

EmbeddingWorker::~EmbeddingWorker()
{
    // Aborts a running request while the members its finished handler uses still exist.
    stop();
}

void EmbeddingWorker::start()
{
    if (m_state != State::stopped || m_halted)
        return;
    if (m_options.model.isEmpty()) {
        console::line(
            QStringLiteral("ℹ️ No embedding model configured (--embedding-model): résumés are stored "
                           "without vectors and semantic searches find nothing"));
        return;
    }
    // fetch() returns at once in the stopped state, so the state has to change first.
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
            m_retryTimer.stop();
            // The new pass still honours each row's own due time, and m_serverFailures keeps its
            // count, so another failure waits longer still.
            fetch(0);
        }
        return;
    default:
        // The running pass may already be beyond the new row, so goIdle() starts another pass from
        // the first id.
        m_wakePending = true;
        return;
    }
}

void EmbeddingWorker::stop()
{
    // For good: a start() still queued must not bring it back.
    m_halted = true;
    // Set before the abort below: abort() emits finished synchronously, and onReply() must find
    // the worker stopped and drop the reply.
    m_state = State::stopped;
    m_retryTimer.stop();
    m_queue.clear();
    if (m_reply)
        m_reply->abort();
}

std::chrono::milliseconds EmbeddingWorker::backoff(int failures) const
{
    auto delay = m_options.firstRetry;
    // With the default options the waits are 1000, 2000, 4000 ms and so on; the seventh failure
    // doubles 32000 to 64000, which the ceiling cuts to 60000. Stopping at the ceiling also keeps
    // a long run of failures from overflowing.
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
        // A due time already past gives 0, so the timer fires on the next turn of the event loop
        // instead of getting a negative interval.
        m_retryTimer.start(int(std::max<qint64>(due - m_clock.elapsed(), 0)));
        return;
    }
    m_state = State::idle;
    // The state is idle before the signal goes out, so a slot that calls wake() starts a pass at
    // once.
    Q_EMIT becameIdle();
}

void EmbeddingWorker::fetch(qint64 afterId)
{
    if (m_state == State::stopped)
        return;
    if (afterId == 0) {
        m_wakePending = false;
        m_seenThisPass.clear();
    }
    m_state = State::fetching;
    m_cursor = afterId;
    // The task captures copies and the database pointer, never the worker itself, so the database
    // must outlive the task. The continuation runs in the worker's own thread, and so m_state
    // needs no lock.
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
        // The next page starts after this id, so pages must come in ascending id order or rows
        // would be passed over.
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
    QList<PendingEmbedding> batch;
    // At least 1, since a size of 0 would leave every batch empty and no row would ever be sent.
    const int size = m_singlesLeft > 0 ? 1 : std::max(m_options.batchSize, 1);
    while (!m_queue.empty() && batch.size() < size) {
        PendingEmbedding row = std::move(m_queue.front());
        m_queue.pop_front();
        const auto retry = m_rowRetries.constFind(row.id);
        // A row whose wait is not over is left out of this pass; its entry in m_rowRetries makes
        // goIdle() set the timer for it.
        if (retry != m_rowRetries.cend() && retry->dueMs > m_clock.elapsed())
            continue;
        batch.append(std::move(row));
    }
    if (batch.isEmpty()) {
        m_singlesLeft = 0;
        // The queue is used up, perhaps by waiting rows alone, so the pass goes on behind the
        // cursor.
        fetch(m_cursor);
        return;
    }
    if (m_singlesLeft > 0)
        --m_singlesLeft;
    embed(std::move(batch));
}

void EmbeddingWorker::embed(QList<PendingEmbedding> rows)
{
    m_state = State::embedding;
    QStringList texts;
    texts.reserve(rows.size());
    for (const PendingEmbedding& row : std::as_const(rows))
        texts.append(row.text);
    QNetworkReply* reply =
        m_network->post(ollamaembedding::request(m_options.ollamaUrl, m_options.requestTimeout),
                        ollamaembedding::body(m_options.model, texts));
    m_reply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply, rows = std::move(rows)] {
        reply->deleteLater();
        onReply(reply, rows);
    });
}

void EmbeddingWorker::onReply(QNetworkReply* reply, const QList<PendingEmbedding>& rows)
{
    if (m_state != State::embedding)
        return;
    // The attribute is missing when no HTTP answer came, as with a refused connection or a
    // timeout.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int code = status.isValid() ? status.toInt() : 0;
    if (!status.isValid() || code >= 500 || code == 404) {
        // Not there, failing as a whole, or without the model: every row would fare the same.
        serverAway(status.isValid() ? QStringLiteral("HTTP %1").arg(code) : reply->errorString());
        return;
    }
    auto vectors = code == 200 ? ollamaembedding::parseReply(reply->readAll(), rows.size())
                               : tl::expected<std::vector<std::vector<float>>, QString>(
                                     tl::unexpected(QStringLiteral("HTTP %1").arg(code)));
    if (!vectors) {
        if (rows.size() == 1) {
            rowFailed(rows.first().id, vectors.error());
            next();
            return;
        }
        // One text the server will not take fails the whole request: find it by
        // sending each on its own.
        console::line(QStringLiteral("ℹ️ The embedding server refused a batch of %1 résumés (%2); "
                                     "sending them one at a time")
                          .arg(rows.size())
                          .arg(vectors.error()));
        // Pushed in reverse to keep the order: rows 4, 5, 6 go in as 6, 5, 4 and stand as 4, 5, 6
        // ahead of the rest of the queue.
        for (auto it = rows.crbegin(); it != rows.crend(); ++it)
            m_queue.push_front(*it);
        // Counts just the refused rows, so after a batch of 32 the next 32 requests carry one row
        // each and later ones are full batches again.
        m_singlesLeft = int(rows.size());
        next();
        return;
    }
    if (m_serverFailures > 0)
        console::line(QStringLiteral("✅ The embedding server answers again"));
    m_serverFailures = 0;
    QList<RecordStorage::NewVector> packed;
    packed.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        m_rowRetries.remove(rows.at(i).id);
        // Vectors pair with rows by index, which holds because parseReply() has checked that the
        // counts match.
        std::vector<float>& vector = (*vectors)[std::size_t(i)];
        vectorblob::normalize(vector);
        packed.append(RecordStorage::NewVector{rows.at(i).id, vectorblob::pack(vector)});
    }
    m_state = State::storing;
    QtConcurrent::run(&m_pool, [db = &m_database, model = m_options.model, packed = std::move(packed)] {
        return db->storeVectors(model, packed);
    }).then(this, [this](tl::expected<QList<qint64>, QString> stored) {
        if (m_state != State::storing)
            return;
        if (!stored) {
            serverAway(QStringLiteral("the database cannot be written: ") + stored.error());
            return;
        }
        for (const qint64 id : std::as_const(*stored))
            Q_EMIT embedded(id);
        // A slot on embedded may have called stop(); next() checks for that before sending more.
        next();
    });
}

void EmbeddingWorker::rowFailed(qint64 id, const QString& reason)
{
    // A first failure creates the entry with a count of 0, so the row waits firstRetry. dueMs is
    // counted on m_clock, the clock next() and goIdle() compare it with.
    RowRetry& retry = m_rowRetries[id];
    ++retry.failures;
    const auto delay = backoff(retry.failures);
    retry.dueMs = m_clock.elapsed() + delay.count();
    console::line(QStringLiteral("❌ Embedding failed for résumé %1: %2; trying it again in %3 s")
                      .arg(id)
                      .arg(reason)
                      .arg(double(delay.count()) / 1000.0));
}

void EmbeddingWorker::serverAway(const QString& reason)
{
    ++m_serverFailures;
    const auto delay = backoff(m_serverFailures);
    console::line(QStringLiteral("❌ Cannot embed résumés (%1); trying again in %2 s")
                      .arg(reason)
                      .arg(double(delay.count()) / 1000.0));
    // The dropped rows are not lost: they have no stored vector yet, and the timer's fetch(0)
    // reads the pending rows again from the start.
    m_queue.clear();
    m_singlesLeft = 0;
    m_state = State::waiting;
    m_retryTimer.start(int(delay.count()));
}
