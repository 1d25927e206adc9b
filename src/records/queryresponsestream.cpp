#include "queryresponsestream.h"

#include "common/onthreadpool.h"
#include "records/jsonarrayrows.h"
#include "records/listrowreader.h"

#include <QThread>
#include <QThreadPool>

namespace {

// A chunk is read in about a millisecond: small enough that the threads share the
// work evenly whatever else runs beside them, large enough that handing it out and
// taking it back costs little.
constexpr qsizetype chunkBytes = 256 * 1024;

// Hands a long body's pieces back one at a time with a pause between, each behind any
// other background work that waits: handed back all at once, they hold the process's
// memory map for tens of milliseconds, and the window, which waits on it to touch new
// memory, stands still.
void handBack(std::shared_ptr<QList<QByteArray>> pieces)
{
    backgroundPool()->start(
        [pieces] {
            pieces->removeLast();
            QThread::msleep(1);
            if (!pieces->isEmpty())
                handBack(pieces);
        },
        -1);
}

} // namespace

// Written by one pool thread while it reads the chunk, then only by the stream's own
// thread once the result has come back through the event loop.
struct QueryResponseStream::Chunk
{
    QList<QByteArray> rows;
    QList<QByteArray> pieces; // the rows point into them
    QList<DBRecordPtr> records;
    bool read = false;
    bool ok = true;
};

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
    startChunks();
}

void QueryResponseStream::startChunks()
{
    if (m_failed || m_rows.isMalformed()) {
        m_pending = {};
        m_pendingIn = {};
        return;
    }
    // Twice as many chunks as threads: a thread that comes free finds the next one.
    const qsizetype most = 2 * std::max(1, backgroundPool()->maxThreadCount());
    qsizetype next = 0;
    while (next < m_pending.size() && m_reading < most) {
        auto chunk = std::make_shared<Chunk>();
        qsizetype bytes = 0;
        const qsizetype first = next;
        while (next < m_pending.size() && bytes < chunkBytes)
            bytes += m_pending.at(next++).size();
        chunk->rows = m_pending.mid(first, next - first);
        chunk->pieces = m_pendingIn;
        m_chunks.push_back(chunk);
        ++m_reading;
        onThreadPool(
            backgroundPool(), this,
            [chunk, fetcher = m_fetcher]() mutable {
                chunk->records.reserve(chunk->rows.size());
                for (const QByteArray& row : std::as_const(chunk->rows)) {
                    // The row's known shape is read straight from its bytes; any other
                    // row, or one that does not read, through the typed reader. The
                    // coding paths are left out: a row that fails is reported by the
                    // whole reading.
                    std::optional<DBRecordResponse> response = ListRowReader::read(row);
                    if (!response)
                        response = readJsonRow(row, QString(), &DBRecordResponse::read);
                    if (!response) {
                        chunk->ok = false;
                        break;
                    }
                    chunk->records.append(DBRecordRepresentation::fromResponse(*response, fetcher));
                }
                // The rows' bytes are let go here, not on the stream's thread.
                chunk->rows = {};
                chunk->pieces = {};
                return std::move(chunk);
            },
            [this](std::shared_ptr<Chunk> read) { chunkRead(std::move(read)); });
    }
    if (next == m_pending.size()) {
        m_pending = {};
        m_pendingIn = {};
    } else if (next > 0) {
        m_pending.remove(0, next);
    }
}

void QueryResponseStream::chunkRead(std::shared_ptr<Chunk> chunk)
{
    --m_reading;
    chunk->read = true;
    chunk.reset();
    // The chunks ahead of it may still be on the pool: rows are taken in order only.
    while (!m_chunks.empty() && m_chunks.front()->read) {
        const std::shared_ptr<Chunk> front = std::move(m_chunks.front());
        m_chunks.pop_front();
        if (!front->ok)
            m_failed = true;
        if (!m_failed)
            m_records.append(std::move(front->records));
    }
    startChunks();
    if (m_done && m_reading == 0)
        conclude();
}

void QueryResponseStream::finish(Done done)
{
    m_done = std::move(done);
    if (m_reading == 0)
        conclude();
}

void QueryResponseStream::conclude()
{
    startChunks();
    if (m_reading > 0)
        return;
    Done done = std::exchange(m_done, {});
    if (m_failed || !m_rows.isComplete()) {
        m_records = {};
        done(std::nullopt);
        return;
    }
    // The rows hold copies of every text: the body is no longer needed.
    if (!m_pieces.isEmpty())
        handBack(std::make_shared<QList<QByteArray>>(std::exchange(m_pieces, {})));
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
