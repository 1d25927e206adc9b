#include "recordsapi.h"

#include "common/jsonreader.h"
#include "records/dbrecord.h"
#include "records/jsoncvdata.h"
#include "records/searchrequest.h"
#include "replywriter.h"
#include "search/searchengine.h"
#include "storage/recorddatabase.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

HttpReply storageError(const QString& message)
{
    return HttpReply::error(500, QStringLiteral("storage failure: ") + message);
}

HttpReply noSuchResume(const QString& email)
{
    return HttpReply::error(404, QStringLiteral("no résumé has the e-mail ") + email);
}

} // namespace

RecordsApi::RecordsApi(RecordDatabase& database, SearchEngine& search)
    : m_database(database)
    , m_search(search)
{}

HttpReply RecordsApi::list() const
{
    replywriter::ListReply reply;
    const auto scanned = m_database.scanList([&reply](const ListedRow& row) { reply.add(row); });
    if (!scanned)
        return storageError(scanned.error());
    return HttpReply::json(200, reply.finish());
}

HttpReply RecordsApi::file(const QString& email) const
{
    const auto found = m_database.file(email);
    if (!found)
        return storageError(found.error());
    if (!*found)
        return noSuchResume(email);
    return HttpReply::json(200, replywriter::fileReply(**found));
}

HttpReply RecordsApi::insert(const QByteArray& body) const
{
    const auto record = DBRecord::decode(body);
    if (!record)
        return HttpReply::error(400, QStringLiteral("the body is not a résumé record: ") +
                                         record.error().description());
    const JsonReader cv = JsonReader::parse(record->jsonCVData.toUtf8());
    if (cv.ok() && !cv.value().isObject())
        return HttpReply::error(400, QStringLiteral("jsonCVData must hold a JSON object"));
    JSONCVData::read(cv);
    if (!cv.ok())
        return HttpReply::error(400,
                                QStringLiteral("jsonCVData is not CV data: ") + cv.error()->description());
    if (auto stored = m_database.put(*record); !stored)
        return storageError(stored.error());
    return HttpReply::json(201, record->toJsonBytes());
}

HttpReply RecordsApi::remove(const QString& email) const
{
    const auto removed = m_database.remove(email);
    if (!removed)
        return storageError(removed.error());
    if (!*removed)
        return noSuchResume(email);
    return HttpReply::noContent();
}

HttpReply RecordsApi::search(const QByteArray& body) const
{
    const auto request = SearchRequest::decode(body);
    if (!request)
        return HttpReply::error(400, QStringLiteral("the body is not a search request: ") +
                                         request.error().description());
    auto rows = m_search.run(request->sql);
    if (!rows)
        return HttpReply::error(rows.error().kind == SearchError::Kind::internal ? 500 : 400,
                                rows.error().message);
    const QJsonObject reply{{QStringLiteral("sql"), request->sql},
                            {QStringLiteral("result"), std::move(*rows)}};
    return HttpReply::json(200, QJsonDocument(reply).toJson(QJsonDocument::Compact));
}
