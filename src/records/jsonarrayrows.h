#pragma once

#include "common/jsonreader.h"

#include <functional>
#include <optional>
#include <QByteArray>
#include <QByteArrayView>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QList>
#include <QString>
#include <QtConcurrent/QtConcurrentMap>
#include <QThread>
#include <QThreadPool>

// Long replies (the candidate list, a broad search) are tens of megabytes of one JSON
// object holding an array of rows. Parsed whole, the parsed document and every decoded
// text live at once and one thread does all the work; parsed row by row, slices of
// rows go to the pool's threads and only one row's document per thread is alive.

// Where the array under `key` lies in a body that is one JSON object, and the byte
// ranges of its rows. Only the nesting is followed, not the values: each row is parsed
// on its own afterwards. None when the body is not such an object, the key is missing
// or written twice, or its value is not an array; such bodies are read whole.
struct JsonArrayRows
{
    QList<QByteArrayView> rows;
    qsizetype arrayBegin = 0; // the opening bracket
    qsizetype arrayEnd = 0;   // just past the closing bracket
};
std::optional<JsonArrayRows> splitJsonArrayRows(QByteArrayView body, QByteArrayView key);

// One row parsed and read on its own; none when it is not a JSON object or `read`
// fails on it.
template <class Read>
auto readJsonRow(const QByteArray& bytes, const QString& codingPath, const Read& read)
    -> std::optional<decltype(read(std::declval<const JsonReader&>()))>
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const JsonReader reader(doc.object(), codingPath);
    auto row = read(reader);
    if (!reader.ok())
        return std::nullopt;
    return row;
}

// Every row parsed and read on the thread pool, in order, with coding paths
// "`arrayName`[i]"; none when any row does not parse or read, so that the caller reads
// the body whole and reports the failure as for any reply.
template <class Row>
std::optional<QList<Row>> readJsonRowsInParallel(const QList<QByteArrayView>& rows, const QString& arrayName,
                                                 const std::function<Row(const JsonReader&)>& read)
{
    constexpr qsizetype sliceSize = 256;
    QList<std::pair<qsizetype, qsizetype>> slices;
    for (qsizetype first = 0; first < rows.size(); first += sliceSize)
        slices.append({first, std::min(rows.size(), first + sliceSize)});
    struct Slice
    {
        QList<Row> rows;
        bool ok = true;
    };
    // Called on a pool thread (the replies are decoded there), the wait would hold one
    // of the pool's threads idle: on two processors only one would read the rows.
    QThreadPool* const pool = QThreadPool::globalInstance();
    const bool onPool = pool->contains(QThread::currentThread());
    if (onPool)
        pool->releaseThread();
    const QList<Slice> sliced = QtConcurrent::blockingMapped(
        slices, [&rows, &arrayName, &read](const std::pair<qsizetype, qsizetype>& range) {
            Slice out;
            out.rows.reserve(range.second - range.first);
            for (qsizetype i = range.first; i < range.second; ++i) {
                const QByteArrayView bytes = rows.at(i);
                std::optional<Row> row =
                    readJsonRow(QByteArray::fromRawData(bytes.data(), bytes.size()),
                                arrayName + QLatin1Char('[') + QString::number(i) + QLatin1Char(']'), read);
                if (!row) {
                    out.ok = false;
                    return out;
                }
                out.rows.append(std::move(*row));
            }
            return out;
        });
    if (onPool)
        pool->reserveThread();
    QList<Row> all;
    all.reserve(rows.size());
    for (const Slice& slice : sliced) {
        if (!slice.ok)
            return std::nullopt;
        all.append(slice.rows);
    }
    return all;
}

// The body with the array's rows left out ("[]" in their place), for reading the
// object's other members cheaply.
QByteArray withoutJsonArrayRows(const QByteArray& body, const JsonArrayRows& split);
