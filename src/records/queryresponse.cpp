#include "queryresponse.h"

#include "records/jsonarrayrows.h"

#include <QJsonArray>
#include <QJsonDocument>

QByteArray QueryResponse::toJsonBytes() const
{
    QJsonArray rows;
    for (const DBRecordResponse& row : response)
        rows.append(row.toJson());
    return QJsonDocument(QJsonObject{{QStringLiteral("response"), rows}}).toJson(QJsonDocument::Compact);
}

namespace {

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
    // Ten thousand résumés: row by row on the pool's threads, see jsonarrayrows.h.
    const auto split = splitJsonArrayRows(body, "response");
    if (!split)
        return decodeWhole(body);
    auto rows = readJsonRowsInParallel<DBRecordResponse>(split->rows, QStringLiteral("response"),
                                                         &DBRecordResponse::read);
    if (!rows)
        return decodeWhole(body);
    return QueryResponse{std::move(*rows)};
}
