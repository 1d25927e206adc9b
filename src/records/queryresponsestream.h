#pragma once

#include "records/dbrecordrepresentation.h"
#include "records/jsonarraystream.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <QByteArray>
#include <QList>
#include <QObject>

// The list reply decoded while it arrives. The rows complete in the bytes received so
// far are read on the thread pool in small chunks, as many at once as there are
// threads, while the rest of the body still comes in; the chunks are taken back in the
// rows' order, and at the end only the rows of the last pieces are left to read.
//
// Only a body of the plain list shape whose every row reads is decoded here. For any
// other the stream answers none, and the caller reads the whole body, which the stream
// keeps, as QueryResponse::decode reads it: the rows, or the failure, are the same.
//
// Results are delivered on the stream's thread and never after the stream is gone.
class QueryResponseStream : public QObject
{
    Q_OBJECT
public:
    // Every row in order, or none when the body must be read whole.
    using Done = std::function<void(std::optional<QList<DBRecordPtr>> records)>;

    // The records fetch their PDFs from `fetcher`.
    explicit QueryResponseStream(std::weak_ptr<PDFFetcher> fetcher, QObject* parent = nullptr);

    // The next bytes of the body.
    void append(QByteArray bytes);
    // The body has ended: `done` is called once, at once when nothing is being read,
    // otherwise when the last chunk has been read.
    void finish(Done done);

    qsizetype size() const { return m_size; }
    qsizetype decodedRows() const { return m_records.size(); }
    // The whole body, once `done` has answered none.
    QByteArray takeBody();

private:
    struct Chunk;
    // Hands the rows cut so far to the pool in chunks, while few are there.
    void startChunks();
    void chunkRead(std::shared_ptr<Chunk> chunk);
    void conclude();

    std::weak_ptr<PDFFetcher> m_fetcher;
    JsonArrayStream m_rows{QByteArrayLiteral("response")};
    QList<QByteArray> m_pieces; // the body so far, as it came
    qsizetype m_size = 0;
    QList<QByteArray> m_pending;                 // rows not handed to the pool yet
    QList<QByteArray> m_pendingIn;               // the pieces those rows point into
    std::deque<std::shared_ptr<Chunk>> m_chunks; // on the pool or read, in the rows' order
    qsizetype m_reading = 0;                     // chunks on the pool
    bool m_failed = false;                       // a row did not read: the body is read whole
    QList<DBRecordPtr> m_records;
    Done m_done;
};
