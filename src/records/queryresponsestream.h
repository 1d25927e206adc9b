#pragma once

#include "records/dbrecordrepresentation.h"
#include "records/jsonarraystream.h"

#include <functional>
#include <memory>
#include <optional>
#include <QByteArray>
#include <QList>
#include <QObject>

// The list reply decoded while it arrives. The rows complete in the bytes received so
// far are parsed and read on the thread pool, one batch at a time so that they keep
// their order, while the rest of the body still comes in; at the end only the rows of
// the last pieces are left to read.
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
    // otherwise when the last batch has been read.
    void finish(Done done);

    qsizetype size() const { return m_size; }
    qsizetype decodedRows() const { return m_records.size(); }
    // The whole body, once `done` has answered none.
    QByteArray takeBody();

private:
    // False when there is nothing (more) to read.
    bool startBatch();
    void batchRead(const QList<DBRecordPtr>& records);
    void conclude();

    std::weak_ptr<PDFFetcher> m_fetcher;
    JsonArrayStream m_rows{QByteArrayLiteral("response")};
    QList<QByteArray> m_pieces; // the body so far, as it came
    qsizetype m_size = 0;
    QList<QByteArray> m_pending;   // rows not handed to the pool yet
    QList<QByteArray> m_pendingIn; // the pieces those rows point into
    bool m_reading = false;        // a batch is on the pool
    bool m_failed = false;         // a row did not read: the body is read whole
    QList<DBRecordPtr> m_records;
    Done m_done;
};
