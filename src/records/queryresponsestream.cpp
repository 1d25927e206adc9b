#include "queryresponsestream.h"

#include "records/jsonarrayrows.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

QueryResponseStream::QueryResponseStream(std::weak_ptr<PDFFetcher> fetcher, QObject* parent)
    : QObject(parent)
    , m_fetcher(std::move(fetcher))
{}

void QueryResponseStream::append(QByteArray bytes)
{
    if (bytes.isEmpty())
        return;
    m_size += bytes.size();
    if (!m_failed && !m_rows.isMalformed()) {
        QList<QByteArray> rows = m_rows.append(bytes);
        if (!rows.isEmpty()) {
            m_pending.append(std::move(rows));
            m_pendingIn.append(bytes);
        }
    }
    m_pieces.append(std::move(bytes));
    if (!m_reading)
        startBatch();
}

bool QueryResponseStream::startBatch()
{
    if (m_failed || m_rows.isMalformed()) {
        m_pending = {};
        m_pendingIn = {};
    }
    if (m_pending.isEmpty())
        return false;
    m_reading = true;
    // Each row is read on its own, in parallel: the pool's threads take blocks of the
    // batch, and the results come back in the rows' order. The coding paths are left
    // out; a row that fails is reported by the whole reading. A batch is a few thousand
    // rows at most: taking its results is work for the receiving thread.
    constexpr qsizetype batchRows = 4096;
    QList<QByteArray> batch;
    if (m_pending.size() > batchRows) {
        batch = m_pending.first(batchRows);
        m_pending.remove(0, batchRows);
    } else {
        batch = std::exchange(m_pending, {});
    }
    auto read = [fetcher = m_fetcher, pieces = m_pending.isEmpty()
                                                   ? std::exchange(m_pendingIn, {})
                                                   : m_pendingIn](const QByteArray& row) -> DBRecordPtr {
        Q_UNUSED(pieces) // the rows point into them
        std::optional<DBRecordResponse> response = readJsonRow(row, QString(), &DBRecordResponse::read);
        return response ? DBRecordRepresentation::fromResponse(*response, fetcher) : DBRecordPtr();
    };
    auto* watcher = new QFutureWatcher<DBRecordPtr>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        batchRead(watcher->future().results());
    });
    watcher->setFuture(QtConcurrent::mapped(std::move(batch), std::move(read)));
    return true;
}

void QueryResponseStream::batchRead(const QList<DBRecordPtr>& records)
{
    m_reading = false;
    for (const DBRecordPtr& record : records) {
        if (!record) {
            m_failed = true;
            break;
        }
    }
    if (!m_failed)
        m_records.append(records);
    if (m_done)
        conclude();
    else
        startBatch();
}

void QueryResponseStream::finish(Done done)
{
    m_done = std::move(done);
    if (!m_reading)
        conclude();
}

void QueryResponseStream::conclude()
{
    if (startBatch())
        return;
    Done done = std::exchange(m_done, {});
    if (m_failed || !m_rows.isComplete()) {
        m_records = {};
        done(std::nullopt);
        return;
    }
    // The rows hold copies of every text: the body is no longer needed. Handing a
    // long body's pages back takes tens of milliseconds, on the pool.
    const QFuture<void> freed =
        QtConcurrent::run([pieces = std::exchange(m_pieces, {})]() mutable { pieces = {}; });
    Q_UNUSED(freed)
    done(std::exchange(m_records, {}));
}

QByteArray QueryResponseStream::takeBody()
{
    QByteArray body;
    body.reserve(m_size);
    for (QByteArray& piece : m_pieces)
        body.append(std::exchange(piece, {}));
    m_pieces = {};
    return body;
}
