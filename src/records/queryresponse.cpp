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

JsonResult<QueryResponse> QueryResponse::decode(const QByteArray& body)
{
    const JsonReader reader = JsonReader::parse(body);
    const JsonReader rows = reader.member(u"response");
    const qsizetype count = rows.size();
    if (!reader.ok())
        return tl::unexpected(*reader.error());

    // Turning every text of a long list into QStrings costs as much as parsing it;
    // slices of the list are read on the pool's threads, in order.
    constexpr qsizetype sliceSize = 512;
    QList<std::pair<qsizetype, qsizetype>> slices;
    for (qsizetype first = 0; first < count; first += sliceSize)
        slices.append({first, std::min(count, first + sliceSize)});
    struct Slice
    {
        QList<DBRecordResponse> rows;
        std::optional<JsonDecodeError> error;
    };
    const QList<Slice> read = QtConcurrent::blockingMapped(slices, [&rows](const std::pair<qsizetype, qsizetype>& s) {
        const JsonReader part = rows.detached();
        Slice out;
        out.rows.reserve(s.second - s.first);
        for (qsizetype i = s.first; i < s.second && part.ok(); ++i)
            out.rows.append(DBRecordResponse::read(part.at(i)));
        out.error = part.error();
        return out;
    });

    QueryResponse r;
    r.response.reserve(count);
    for (const Slice& slice : read) {
        if (slice.error) // the first failing row in list order
            return tl::unexpected(*slice.error);
        r.response.append(slice.rows);
    }
    return r;
}
