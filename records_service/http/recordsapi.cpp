/*
 * Turns each call into a reply: decode the input, ask the storage or the search engine, and map
 * the outcome to a status. Input faults give 400, a missing résumé 404, and storage faults go
 * through storageError() for 503 or 500. The list and long search answers leave as ReplyStream
 * objects that are pulled piece by piece after the headers, so a fault met there can no longer
 * change the status and is reported through failed() instead. Both streams may add bytes in the
 * very call that returns false, so the puller must send those too.
 */
#include "recordsapi.h"

#include "common/console.h"
#include "common/jsonbytewriter.h"
#include "common/jsonreader.h"
#include "records/dbrecord.h"
#include "records/jsoncvdata.h"
#include "records/searchrequest.h"
#include "records/searchresponse.h"
#include "replywriter.h"
#include "search/searchengine.h"
#include "sqlite/sqliteconnection.h"
#include "storage/recorddatabase.h"

#include <QJsonArray>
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
    // The case is told by how the text begins: a message with anything put before
    // unreachableDatabase() would be answered with 500. The 503 text goes out unprefixed and is
    // not logged here.
    if (message.startsWith(unreachableDatabase()))
        return HttpReply::error(503, message);
    logDamage(message);
    return HttpReply::error(500, QStringLiteral("storage failure: ") + message);
}

// Whether the text and every string inside the JSON value are whole UTF-16: a lone
// surrogate would be stored as '?', so that different records met under one key.
bool isValidText(const QString& text)
{
    return QStringView(text).isValidUtf16();
}

// Walks arrays and objects to any depth, checking object keys as well as values. Numbers, booleans
// and null hold no text and pass.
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
        // Held in a local so that begin() and end() belong to the same object; toObject() returns
        // a new one on each call.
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

RecordsApi::RecordsApi(RecordStorage& database, RecordSearch& search, QString embeddingModel)
    : m_database(database)
    , m_search(search)
    , m_embeddingModel(std::move(embeddingModel))
{}

namespace {

// Pulls rows from the scan into m_reply and hands them on in pieces. m_done makes calls after the
// end harmless: they add nothing and return false.
class ListStream : public ReplyStream
{
public:
    explicit ListStream(std::unique_ptr<RecordListScan> scan)
        : m_scan(std::move(scan))
    {}
    bool next(QByteArray& out) override
    {
        if (m_done)
            return false;
        // Pieces of about half a megabyte: large enough for the socket, small enough
        // that the memory stays flat however long the list.
        bool more = true;
        // The size is looked at only between calls to the scan, so a piece may pass 524,288 bytes
        // by whatever one call adds.
        while (more && m_reply.size() < (512 << 10))
            more = m_scan->next([this](const ListedRow& row) { m_reply.add(row); }, 16);
        if (!more) {
            m_done = true;
            // The scan stops in the same way at its end and on an error; only the error text tells
            // them apart. On an error the rows still in m_reply are dropped and the closing
            // brackets are never written, so the cut body cannot pass for a whole list.
            m_failed = !m_scan->error().isEmpty();
            if (m_failed) {
                console::line(QStringLiteral("❌ The list was cut short: ") + m_scan->error());
                return false;
            }
            // The last rows and the closing brackets go out together with the false.
            out += m_reply.finish();
            return false;
        }
        // Between pieces the list holds no snapshot: a slow client keeps nothing from the
        // writers and the checkpoints.
        m_scan->pause();
        out += m_reply.take();
        return true;
    }
    bool failed() const override { return m_failed; }

private:
    std::unique_ptr<RecordListScan> m_scan;
    replywriter::ListReply m_reply;
    bool m_done = false;
    bool m_failed = false;
};

// {"result": rows, "sql": text} with the rows as the engine reads them again.
class SearchReplyStream : public ReplyStream
{
public:
    SearchReplyStream(std::unique_ptr<RecordSearchStream> rows, QByteArray tail)
        : m_rows(std::move(rows))
        , m_tail(std::move(tail))
    {}
    bool next(QByteArray& out) override
    {
        if (m_done)
            return false;
        // The opening is written once, on the first call, ahead of whatever the rows add to the
        // same piece.
        if (!m_started) {
            m_started = true;
            out += "{\"result\":";
        }
        if (m_rows->next(out))
            return true;
        m_done = true;
        // The tail is added only after a clean end, so a cut reply lacks its closing brace.
        if (m_rows->error()) {
            cutShort();
            return false;
        }
        out += m_tail;
        return false;
    }
    bool failed() const override { return m_failed; }
    bool expired() override
    {
        // After a normal end this stays false, even if the time runs out later. When it does cut
        // the reply, m_done is set first, so next() adds nothing more and a second call does not
        // log again.
        if (m_done || !m_rows->expired())
            return false;
        m_done = true;
        cutShort();
        return true;
    }
    void abandon() override { m_rows->close(); }

private:
    // Sets the flag that failed() reports and logs the reason. Damage to the database gets its own
    // line first, through logDamage().
    void cutShort()
    {
        m_failed = true;
        const QString why = m_rows->error() ? m_rows->error()->message : QString();
        logDamage(why);
        console::line(QStringLiteral("❌ The search reply was cut short: ") + why);
    }

    std::unique_ptr<RecordSearchStream> m_rows;
    QByteArray m_tail;
    bool m_started = false;
    bool m_done = false;
    bool m_failed = false;
};

} // namespace

HttpReply RecordsApi::listStreamed() const
{
    auto scan = m_database.startListing();
    // Nothing has been sent yet, so a scan that cannot start still gets a proper error status.
    if (!scan)
        return storageError(scan.error());
    HttpReply reply = HttpReply::json(200, {});
    reply.stream = std::make_shared<ListStream>(std::move(*scan));
    return reply;
}

// Runs the same stream to its end in memory, which keeps the two forms of the list identical byte
// for byte. As no header has gone out, a failure halfway can still become a 500.
HttpReply RecordsApi::list() const
{
    HttpReply reply = listStreamed();
    if (!reply.stream)
        return reply;
    // The loop needs no body: next() appends to reply.body, including on the final call that
    // returns false.
    while (reply.stream->next(reply.body)) {
    }
    if (reply.stream->failed())
        return storageError(QStringLiteral("the list could not be read to its end"));
    // A reply with a stream is sent from the stream instead of the body, and this one is already
    // used up.
    reply.stream.reset();
    return reply;
}

HttpReply RecordsApi::file(const QString& email) const
{
    const auto found = m_database.file(email);
    if (!found)
        return storageError(found.error());
    // Two levels: the outer one fails when the storage does, the inner one is empty when no résumé
    // has this e-mail.
    if (!*found)
        return noSuchResume(email);
    return HttpReply::json(200, replywriter::fileReply(**found));
}

// Every check comes before put(), so a refused record leaves the database untouched. The order
// runs from the outer record to its texts and then to the JSON held inside one of them.
HttpReply RecordsApi::insert(const QByteArray& body) const
{
    const auto record = DBRecord::decode(body);
    if (!record)
        return HttpReply::error(400, QStringLiteral("the body is not a résumé record: ") +
                                         record.error().description());
    // Paired with their names so that the refusal can say which field is at fault.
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
    // jsonCVData is a string that itself holds JSON, so it is parsed a second time here. If that
    // fails, the next two checks are skipped, as they need a value, and the cv.ok() test after the
    // read gives the 400.
    const JsonReader cv = JsonReader::parse(record->jsonCVData.toUtf8());
    if (cv.ok() && !cv.value().isObject())
        return HttpReply::error(400, QStringLiteral("jsonCVData must hold a JSON object"));
    if (cv.ok() && !isValidJsonText(cv.value()))
        return HttpReply::error(400, QStringLiteral("jsonCVData holds text that is not valid Unicode"));
    // Called only for the errors it leaves in cv; the decoded data is not needed, since the text
    // is stored as it came.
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
    // Removing an e-mail that is not there is a 404, so a repeated removal does not answer 204
    // again.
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
    // Time spent waiting before this call counts too, as the limit runs from `arrived`.
    auto answer = m_search.start(request->sql, arrived);
    if (!answer) {
        logDamage(answer.error().message);
        // Kinds other than unavailable and internal are put down to the request and answered with
        // 400.
        const SearchError::Kind kind = answer.error().kind;
        return HttpReply::error(kind == SearchError::Kind::unavailable ? 503
                                : kind == SearchError::Kind::internal  ? 500
                                                                       : 400,
                                answer.error().message);
    }
    // {"result": rows, "sql": text}: the members in QJsonObject's order, the rows as the
    // engine wrote them.
    QByteArray tail = ",\"sql\":";
    // For the query SELECT 1 the finished tail is ,"sql":"SELECT 1"} and it follows the rows in
    // both forms of the reply.
    JsonByteWriter::appendString(tail, request->sql);
    tail += '}';
    HttpReply reply = HttpReply::json(200, {});
    // The body stays as it is; a count that cannot be read is left out, not guessed.
    if (const auto pending = m_database.pendingEmbeddingCount(m_embeddingModel))
        reply.headers.append(
            {QByteArray(SearchResponse::pendingVectorsHeader), QByteArray::number(*pending)});
    else
        logDamage(pending.error());
    // A long answer comes as a stream, a short one as rows already in memory. The tail is moved
    // away only in this branch, which returns, so the code below still has it whole.
    if (answer->stream) {
        reply.stream = std::make_shared<SearchReplyStream>(std::move(answer->stream), std::move(tail));
        return reply;
    }
    // The 10 is the length of {"result": so the body is built in one allocation.
    reply.body.reserve(answer->rows.size() + tail.size() + 10);
    reply.body += "{\"result\":";
    reply.body += answer->rows;
    reply.body += tail;
    return reply;
}
