#include "queryresponse.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtConcurrent/QtConcurrentMap>

QByteArray QueryResponse::toJsonBytes() const
{
    QJsonArray rows;
    for (const DBRecordResponse& row : response)
        rows.append(row.toJson());
    return QJsonDocument(QJsonObject{{QStringLiteral("response"), rows}}).toJson(QJsonDocument::Compact);
}

namespace {

// The byte ranges of the rows when the body is exactly {"response":[row, ...]}, white
// space aside; none for any other shape. Only the nesting is followed here: every row
// is parsed on its own afterwards, and anything unusual goes the whole-document way.
std::optional<QList<QByteArrayView>> splitRows(QByteArrayView body)
{
    qsizetype i = 0;
    const qsizetype n = body.size();
    const auto skipSpace = [&] {
        while (i < n && (body[i] == ' ' || body[i] == '\t' || body[i] == '\n' || body[i] == '\r'))
            ++i;
    };
    const auto take = [&](QByteArrayView token) {
        skipSpace();
        if (!body.sliced(i).startsWith(token))
            return false;
        i += token.size();
        return true;
    };
    if (!take("{") || !take("\"response\"") || !take(":") || !take("["))
        return std::nullopt;

    QList<QByteArrayView> rows;
    skipSpace();
    if (i < n && body[i] == ']') {
        ++i;
    } else {
        for (;;) {
            skipSpace();
            const qsizetype start = i;
            int depth = 0;
            bool inString = false;
            for (; i < n; ++i) {
                const char c = body[i];
                if (inString) {
                    if (c == '\\')
                        ++i;
                    else if (c == '"')
                        inString = false;
                } else if (c == '"') {
                    inString = true;
                } else if (c == '{' || c == '[') {
                    ++depth;
                } else if (c == '}' || c == ']') {
                    if (depth == 0)
                        break;
                    --depth;
                } else if (c == ',' && depth == 0) {
                    break;
                }
            }
            if (i >= n)
                return std::nullopt;
            rows.append(body.sliced(start, i - start));
            if (body[i] == ',') {
                ++i;
                continue;
            }
            if (body[i] != ']')
                return std::nullopt;
            ++i;
            break;
        }
    }
    if (!take("}"))
        return std::nullopt;
    skipSpace();
    if (i != n)
        return std::nullopt;
    return rows;
}

// Reads the whole document at once; used for every body that is not the plain list
// shape, and for one that fails, so that the failure is reported as for any reply.
JsonResult<QueryResponse> decodeWhole(const QByteArray& body)
{
    const JsonReader reader = JsonReader::parse(body);
    QueryResponse r{reader.member(u"response").map(&DBRecordResponse::read)};
    return reader.result(std::move(r));
}

} // namespace

JsonResult<QueryResponse> QueryResponse::decode(const QByteArray& body)
{
    // A list of ten thousand résumés is tens of megabytes. Parsing it whole would hold
    // the parsed document and every decoded text at once; parsing row by row keeps one
    // row's document alive at a time, and lets slices of rows go to the pool's threads.
    const auto rows = splitRows(body);
    if (!rows)
        return decodeWhole(body);

    constexpr qsizetype sliceSize = 256;
    QList<std::pair<qsizetype, qsizetype>> slices;
    for (qsizetype first = 0; first < rows->size(); first += sliceSize)
        slices.append({first, std::min(rows->size(), first + sliceSize)});
    struct Slice
    {
        QList<DBRecordResponse> rows;
        bool ok = true;
    };
    const QList<Slice> read =
        QtConcurrent::blockingMapped(slices, [&rows](const std::pair<qsizetype, qsizetype>& range) {
            Slice out;
            out.rows.reserve(range.second - range.first);
            for (qsizetype i = range.first; i < range.second; ++i) {
                const QByteArrayView bytes = rows->at(i);
                QJsonParseError error;
                const QJsonDocument doc =
                    QJsonDocument::fromJson(QByteArray::fromRawData(bytes.data(), bytes.size()), &error);
                if (error.error != QJsonParseError::NoError || !doc.isObject()) {
                    out.ok = false;
                    return out;
                }
                const JsonReader row(doc.object(), QStringLiteral("response[%1]").arg(i));
                out.rows.append(DBRecordResponse::read(row));
                if (!row.ok()) {
                    out.ok = false;
                    return out;
                }
            }
            return out;
        });

    QueryResponse r;
    r.response.reserve(rows->size());
    for (const Slice& slice : read) {
        if (!slice.ok)
            return decodeWhole(body);
        r.response.append(slice.rows);
    }
    return r;
}
