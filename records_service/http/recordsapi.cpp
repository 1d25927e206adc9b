#include "recordsapi.h"

#include "common/console.h"
#include "common/jsonreader.h"
#include "records/dbrecord.h"
#include "records/jsoncvdata.h"
#include "records/searchrequest.h"
#include "replywriter.h"
#include "search/searchengine.h"
#include "sqlite/sqliteconnection.h"
#include "storage/recorddatabase.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <utility>

namespace {

// A damaged file is the operator's to repair: it goes to the log as well as to the caller.
void logDamage(const QString& message)
{
    if (SqliteConnection::namesDamage(message))
        console::line(QStringLiteral("❌ ") + message);
}

HttpReply storageError(const QString& message)
{
    logDamage(message);
    return HttpReply::error(500, QStringLiteral("storage failure: ") + message);
}

// Whether the text and every string inside the JSON value are whole UTF-16: a lone
// surrogate would be stored as '?', so that different records met under one key.
bool isValidText(const QString& text)
{
    return QStringView(text).isValidUtf16();
}

bool isValidJsonText(const QJsonValue& value)
{
    if (value.isString())
        return isValidText(value.toString());
    if (value.isArray()) {
        for (const QJsonValue& v : value.toArray())
            if (!isValidJsonText(v))
                return false;
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            if (!isValidText(it.key()) || !isValidJsonText(it.value()))
                return false;
    }
    return true;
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
    const std::pair<const char*, const QString*> fields[] = {
        {"name", &record->name},
        {"profession", &record->profession},
        {"email", &record->email},
        {"summarizedText", &record->summarizedText},
        {"invitationMail", &record->invitationMail},
        {"jsonCVData", &record->jsonCVData},
    };
    for (const auto& [field, text] : fields) {
        if (!isValidText(*text))
            return HttpReply::error(
                400,
                QStringLiteral("%1 is not valid Unicode text (a lone surrogate)").arg(QLatin1String(field)));
    }
    const JsonReader cv = JsonReader::parse(record->jsonCVData.toUtf8());
    if (cv.ok() && !cv.value().isObject())
        return HttpReply::error(400, QStringLiteral("jsonCVData must hold a JSON object"));
    if (cv.ok() && !isValidJsonText(cv.value()))
        return HttpReply::error(400, QStringLiteral("jsonCVData holds text that is not valid Unicode"));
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

HttpReply RecordsApi::search(const QByteArray& body, std::chrono::steady_clock::time_point arrived) const
{
    const auto request = SearchRequest::decode(body);
    if (!request)
        return HttpReply::error(400, QStringLiteral("the body is not a search request: ") +
                                         request.error().description());
    auto rows = m_search.runToJson(request->sql, arrived);
    if (!rows) {
        logDamage(rows.error().message);
        return HttpReply::error(rows.error().kind == SearchError::Kind::internal ? 500 : 400,
                                rows.error().message);
    }
    // {"result": rows, "sql": text}: the members in QJsonObject's order, the rows as the
    // engine wrote them.
    const QByteArray sql = QJsonDocument(QJsonArray{request->sql}).toJson(QJsonDocument::Compact);
    QByteArray reply;
    reply.reserve(rows->size() + sql.size() + 16);
    reply += "{\"result\":";
    reply += *rows;
    reply += ",\"sql\":";
    reply += QByteArrayView(sql).sliced(1, sql.size() - 2);
    reply += '}';
    return HttpReply::json(200, reply);
}
