#include "queryresponse.h"

#include <QJsonArray>
#include <QJsonDocument>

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
    QueryResponse r{reader.member(u"response").map(&DBRecordResponse::read)};
    return reader.result(std::move(r));
}
