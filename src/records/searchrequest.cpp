/*
 * Converts the SQL text to a compact one-member JSON object and back; decode() asks the reader for
 * its result after reading the member.
 */
#include "searchrequest.h"

#include <QJsonDocument>
#include <QJsonObject>

QByteArray SearchRequest::toJsonBytes() const
{
    return QJsonDocument(QJsonObject{{QStringLiteral("sql"), sql}}).toJson(QJsonDocument::Compact);
}

JsonResult<SearchRequest> SearchRequest::decode(const QByteArray& body)
{
    const JsonReader reader = JsonReader::parse(body);
    SearchRequest r{reader.string(u"sql")};
    return reader.result(std::move(r));
}
