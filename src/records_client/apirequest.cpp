/*
 * Sends HTTP requests to the records service and turns each reply into one completion call. A
 * public call builds its request from the base URL, token and timeout held at that moment, send
 * starts it, and whenFinished reduces the finished reply to an Outcome that the call's handler
 * judges. PDF, insert and delete replies are dealt with right there, while list and search bodies
 * are decoded on the thread pool. The list also feeds a QueryResponseStream as bytes arrive and
 * falls back to decodeList when the stream gives no rows.
 */
#include "apirequest.h"

#include "common/console.h"
#include "common/networkerrortext.h"
#include "common/onthreadpool.h"
#include "records/fileresponse.h"
#include "records/jsoncvdata.h"
#include "records/queryresponse.h"
#include "records/queryresponsestream.h"
#include "records/searchrequest.h"
#include "records/searchresponse.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStringDecoder>
#include <unistd.h>

namespace {

// What came back, in the order the reply handling looks at it.
struct Outcome
{
    // Tells which other fields count: errorText goes with transportError, while status, body and
    // pendingVectors are filled for http alone and otherwise keep their defaults, so a failed
    // transport shows status 0.
    enum class Kind
    {
        transportError,
        notHTTP,
        http
    } kind = Kind::notHTTP;
    QString errorText;
    int status = 0;
    QByteArray body;
    qsizetype bodySize = 0;               // of the body, also when it went elsewhere as it came
    std::optional<qint64> pendingVectors; // the search replies' count, when sent
};

// ConnectionRefusedError (1) counts as a transport failure, while ContentNotFoundError (203) does
// not, so a 404 reaches the callers as an HTTP outcome with its status and body.
bool isTransportError(QNetworkReply::NetworkError error)
{
    // Connection, time-out and proxy failures; the 2xx-4xx codes are Qt's names for
    // HTTP statuses and protocol trouble, which the status handling deals with.
    return error != QNetworkReply::NoError &&
           (int(error) < 200 || error == QNetworkReply::UnknownNetworkError);
}

// Set on a reply cut off for its size, to the limit it went past.
constexpr char tooLargeProperty[] = "quendaReplyLimit";

// To be called once per reply, since readAll takes the bytes out of it and a second Outcome would
// have an empty body.
Outcome outcomeOf(QNetworkReply* reply)
{
    Outcome o;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Comes before the transport test because abort() leaves an error on the reply too; tested
    // later, a reply cut for its size would be reported as a cancelled operation, without the
    // limit.
    if (const QVariant limit = reply->property(tooLargeProperty); limit.isValid()) {
        o.kind = Outcome::Kind::transportError;
        o.errorText = QStringLiteral("The reply was cut off: it is larger than the %1 bytes a reply may hold")
                          .arg(limit.toLongLong());
        return o;
    }
    if (isTransportError(reply->error())) {
        o.kind = Outcome::Kind::transportError;
        o.errorText = networkErrorText(reply->error(), reply->url());
        return o;
    }
    if (!status.isValid()) {
        o.kind = Outcome::Kind::notHTTP;
        return o;
    }
    o.kind = Outcome::Kind::http;
    o.status = status.toInt();
    // A count is kept only when the whole trimmed header is a number of zero or more: "12" gives
    // 12, while "-1" or "abc" leaves pendingVectors empty, which stays distinct from 0.
    if (reply->hasRawHeader(SearchResponse::pendingVectorsHeader)) {
        bool ok = false;
        const qint64 pending =
            reply->rawHeader(SearchResponse::pendingVectorsHeader).trimmed().toLongLong(&ok);
        if (ok && pending >= 0)
            o.pendingVectors = pending;
    }
    o.body = reply->readAll();
    o.bodySize = o.body.size();
    return o;
}

std::optional<QString> utf8Text(const QByteArray& bytes)
{
    // Stateless makes a sequence cut off at the end of the bytes an error as well, instead of
    // holding it back for a next call, so half a character yields no text.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

void writeBodyLine(const QString& prefix, const QByteArray& body)
{
    if (body.isEmpty())
        return;
    if (const auto text = utf8Text(body))
        console::line(prefix + *text);
}

void writeRawJSONLine(const QByteArray& body)
{
    const auto text = utf8Text(body);
    if (!text)
        return;
    // 500 characters, not UTF-16 units, so a surrogate pair is never cut in half.
    const QList<uint> codePoints = text->left(1000).toUcs4();
    // 1000 UTF-16 units hold at least 500 code points even if all are surrogate pairs. Should the
    // cut at 1000 split a pair, the 999 units before it already hold 500 or more, so the lone half
    // is left out.
    const QString head = QString::fromUcs4(reinterpret_cast<const char32_t*>(codePoints.constData()),
                                           std::min<qsizetype>(codePoints.size(), 500));
    console::line(QStringLiteral("   Raw JSON: ") + head + QStringLiteral("..."));
}

void writeDecodingError(const JsonDecodeError& error, const QByteArray& body)
{
    const QString context = QStringLiteral("   Context: ") + error.context;
    const QString path = QStringLiteral("   Coding Path: ") + error.codingPath;
    switch (error.kind) {
    case JsonDecodeError::Kind::keyNotFound:
        console::line(QStringLiteral("❌ Decoding Error: Key '") + error.key + QStringLiteral("' not found"));
        console::line(context);
        console::line(path);
        writeRawJSONLine(body);
        return;
    case JsonDecodeError::Kind::dataCorrupted:
        console::line(QStringLiteral("❌ Decoding Error: Data corrupted"));
        console::line(context);
        writeRawJSONLine(body);
        return;
    case JsonDecodeError::Kind::valueNotFound:
        console::line(QStringLiteral("❌ Decoding Error: Value of type ") + error.expectedType +
                      QStringLiteral(" not found"));
        console::line(context);
        console::line(path);
        return;
    case JsonDecodeError::Kind::typeMismatch:
        console::line(QStringLiteral("❌ Decoding Error: Type mismatch for type ") + error.expectedType);
        console::line(context);
        console::line(path);
        return;
    }
}

// '%', '?' and '#' are not kept, since unescaped they would start an escape, the query or the
// fragment. The bytes of non-ASCII characters fail each range test and are escaped too.
bool isPathByteKept(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return QByteArrayView("!$&'()*+,-./:;=@_~").contains(c);
}

// The lines a reading or writing call writes when its reply is not the one it
// expects; each call words them its own way.
struct FailureLines
{
    // Callers fill these fields by position, so swapping two of the texts still compiles and puts
    // the wrong words in the lines of loadResumes, fetchPDF and insertResume.
    QString networkError;     // followed by the transport's description
    QString invalidResponse;  // the whole line
    QString unexpectedStatus; // followed by the status
    QString responseBody;     // followed by the body, when it is text
    QString noBody;           // the whole line
    bool writeStatus = false; // the list call writes every status it gets
};

// After a call's own lines for a 401: the service wants a token other than the one
// this client holds, or one where it holds none.
void writeRefusedTokenLine(const Outcome& o, bool tokenSent)
{
    if (o.kind != Outcome::Kind::http || o.status != 401)
        return;
    console::line(tokenSent ? QStringLiteral("❌ The records service refused the access token")
                            : QStringLiteral("❌ The records service asks for an access token and none is set "
                                             "(recordsServiceToken or QUENDA_RECORDS_TOKEN)"));
}

// True when the reply is an HTTP reply with the expected status and a body;
// otherwise writes the call's lines and returns false.
bool accept(const Outcome& o, int expectedStatus, const FailureLines& lines, bool tokenSent)
{
    if (o.kind == Outcome::Kind::transportError) {
        console::line(lines.networkError + o.errorText);
        return false;
    }
    if (o.kind == Outcome::Kind::notHTTP) {
        console::line(lines.invalidResponse);
        return false;
    }
    if (lines.writeStatus)
        console::line(QStringLiteral("ℹ️ HTTP Status Code: ") + QString::number(o.status));
    if (o.status != expectedStatus) {
        console::line(lines.unexpectedStatus + QString::number(o.status));
        writeBodyLine(lines.responseBody, o.body);
        writeRefusedTokenLine(o, tokenSent);
        return false;
    }
    // bodySize is tested rather than body, because loadResumes has moved the bytes into its stream
    // by now and body is empty there even for a good reply.
    if (o.bodySize == 0) {
        console::line(lines.noBody);
        return false;
    }
    return true;
}

// Owned by the client and destroyed with it, so the raw pointer never dangles.
class ClientPDFFetcher final : public PDFFetcher
{
public:
    explicit ClientPDFFetcher(APIRequest* client)
        : m_client(client)
    {}

    void fetchPDF(const QString& email, Completion completion) override
    {
        // Bytes or none go through as they are, and an APIError becomes its case name as text,
        // since the fetcher's completion carries no APIError.
        m_client->fetchPDF(email, [completion = std::move(completion)](
                                      tl::expected<std::optional<QByteArray>, APIError> result) {
            if (result)
                completion(std::move(*result));
            else
                completion(tl::unexpected(apiErrorName(result.error())));
        });
    }

private:
    APIRequest* m_client;
};

} // namespace

// Multiplies physical pages by page size and takes a quarter: 4,194,304 pages of 4,096 bytes are
// 16 GiB, giving a limit of 4 GiB. The 64-bit casts keep the product from overflowing where long
// has 32 bits.
qint64 APIRequest::defaultMaximumReplySize()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // sysconf answers -1 for a value it cannot tell; the limit is then a fixed 1 GiB instead of a
    // meaningless product.
    if (pages <= 0 || pageSize <= 0)
        return qint64(1) << 30;
    return qint64(pages) * qint64(pageSize) / 4;
}

// The network manager is borrowed and kept in a QPointer, which turns null when the manager is
// destroyed; the calls test for that before sending.
APIRequest::APIRequest(QNetworkAccessManager* network, QString recordsServiceURL, QObject* parent)
    : QObject(parent)
    , m_network(network)
    , m_baseURL(std::move(recordsServiceURL))
    , m_pdfFetcher(std::make_shared<ClientPDFFetcher>(this))
{}

// Works on the UTF-8 bytes, not on characters: "é" is the two bytes C3 A9 and comes out as
// "%C3%A9", and a space as "%20".
QString APIRequest::encodeEmailForPath(const QString& email)
{
    const QByteArray utf8 = email.toUtf8();
    QString out;
    out.reserve(utf8.size());
    // A char may be signed, so it goes through quint8 before it becomes a number; the byte C3
    // would otherwise widen to FFFFFFC3 and give eight digits instead of two.
    for (const char c : utf8) {
        if (isPathByteKept(c))
            out += QLatin1Char(c);
        else
            out += QStringLiteral("%%1").arg(uint(quint8(c)), 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

QString APIRequest::listPath()
{
    return QStringLiteral("/curriculums");
}

QString APIRequest::pdfPath(const QString& email)
{
    return QStringLiteral("/curriculums/") + encodeEmailForPath(email) + QStringLiteral("/file");
}

QString APIRequest::insertPath()
{
    return QStringLiteral("/curriculums");
}

QString APIRequest::deletePath(const QString& email)
{
    return QStringLiteral("/curriculums/") + encodeEmailForPath(email);
}

QString APIRequest::searchPath()
{
    return QStringLiteral("/curriculums/search");
}

QByteArray APIRequest::deleteBody(const QString& email)
{
    return jsonStringLiteral(email).toUtf8();
}

// Base and path are joined as plain text, so a base ending in a slash gives a double one.
// StrictMode makes a malformed address invalid instead of having QUrl repair it.
std::optional<QUrl> APIRequest::requestURL(const QString& path) const
{
    const QUrl url(m_baseURL + path, QUrl::StrictMode);
    // An empty base leaves just "/curriculums", which QUrl accepts as a relative URL, so the host
    // and scheme tests are what refuse it.
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return std::nullopt;
    return url;
}

// Settings are read anew for each request, so a changed token or timeout takes effect from the
// next call on and leaves requests already sent alone.
std::optional<QNetworkRequest> APIRequest::request(const QString& path) const
{
    const auto url = requestURL(path);
    if (!url)
        return std::nullopt;
    QNetworkRequest request(*url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setTransferTimeout(int(m_timeout.count()));
    // A redirect elsewhere would carry the token to a server that is not the records
    // service; the service itself never redirects.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    if (!m_accessToken.isEmpty())
        request.setRawHeader(QByteArrayLiteral("Authorization"),
                             QByteArrayLiteral("Bearer ") + m_accessToken);
    return request;
}

// Expects a live m_network, which the callers test first. The body is ignored for GET; DELETE goes
// out as a custom request because QNetworkAccessManager::deleteResource takes no body.
QNetworkReply* APIRequest::send(const QNetworkRequest& request, const QByteArray& verb,
                                const QByteArray& body)
{
    QNetworkReply* reply = nullptr;
    if (verb == "GET")
        reply = m_network->get(request);
    else if (verb == "POST")
        reply = m_network->post(request, body);
    else
        reply = m_network->sendCustomRequest(request, verb, body);
    // The reply dies with the client, never with the caller's views.
    reply->setParent(this);
    // Checked as the bytes arrive, and against the length the reply announces.
    connect(reply, &QNetworkReply::downloadProgress, reply,
            [reply, limit = m_maximumReplySize](qint64 received, qint64 total) {
                // An unknown length is announced as -1 and never trips the limit, so then the
                // received bytes decide. With a limit of 1000, an announced 1001 stops the reply
                // at once, while exactly 1000 passes. A later setMaximumReplySize() does not
                // change the copied limit.
                if ((received > limit || total > limit) && !reply->property(tooLargeProperty).isValid()) {
                    // Set before abort(), because abort() leads to finished, where outcomeOf()
                    // looks for this property; it also keeps a further progress report from
                    // aborting again.
                    reply->setProperty(tooLargeProperty, limit);
                    reply->abort();
                }
            });
    return reply;
}

// The client is the connection's context, so once it is destroyed the handler is not called and
// the completion is dropped. The handler is called as const, so a mutable lambda does not compile
// here.
template <class Handler> void APIRequest::whenFinished(QNetworkReply* reply, Handler handler)
{
    connect(reply, &QNetworkReply::finished, this, [reply, handler = std::move(handler)] {
        // Deferred deletion, because this runs inside the reply's own signal and outcomeOf() still
        // has to read from it.
        reply->deleteLater();
        handler(outcomeOf(reply));
    });
}

void APIRequest::loadResumes(LoadCompletion completion)
{
    const auto req = request(listPath());
    // Also taken when the network manager is gone. The completion then runs inside this call, so
    // callers must be ready for it before they call.
    if (!req || !m_network) {
        completion(tl::unexpected(APIError::responseProblem));
        return;
    }
    QNetworkReply* reply = send(*req, "GET", {});
    // A few megabytes a turn: a window that falls behind would otherwise get tens of
    // megabytes at once, and hold still while it copies and cuts them.
    reply->setReadBufferSize(4 * 1024 * 1024);
    // The rows are read while the rest of a long list still arrives; the stream keeps
    // the body for the replies it cannot read, which are then read whole.
    auto* stream = new QueryResponseStream(m_pdfFetcher, this);
    connect(reply, &QNetworkReply::readyRead, stream, [reply, stream] {
        // Another status keeps its body in the reply, for its own lines.
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200)
            stream->append(reply->readAll());
    });
    // tokenSent is noted at sending time, as the token may be changed before the reply arrives.
    whenFinished(reply,
                 [this, stream, completion = std::move(completion), tokenSent = hasAccessToken()](Outcome o) {
                     const FailureLines lines{QStringLiteral("❌ Network Error: "),
                                              QStringLiteral("❌ Invalid response type"),
                                              QStringLiteral("❌ HTTP Error: Expected 200, got "),
                                              QStringLiteral("❌ Response body: "),
                                              QStringLiteral("❌ No data received from server"),
                                              true};
                     // Bytes that no readyRead has passed on are still in the outcome; appending
                     // them last keeps the body in order. If 3 MB went to the stream and 1 MB is
                     // left, bodySize becomes the full 4 MB.
                     if (o.kind == Outcome::Kind::http && o.status == 200) {
                         stream->append(std::exchange(o.body, {}));
                         o.bodySize = stream->size();
                     }
                     // A transport that broke midway ends here as well, and rows the stream has
                     // already read are thrown away with it: the list is all or nothing.
                     if (!accept(o, 200, lines, tokenSent)) {
                         stream->deleteLater();
                         completion(tl::unexpected(APIError::responseProblem));
                         return;
                     }
                     console::line(QStringLiteral("ℹ️ Received data: ") + QString::number(o.bodySize) +
                                   QStringLiteral(" bytes"));
                     stream->finish([this, stream, completion](std::optional<QList<DBRecordPtr>> records) {
                         // The stream is in the middle of calling this function, so it goes by
                         // deleteLater(); it is thus still there for takeBody() below.
                         stream->deleteLater();
                         if (records) {
                             Q_EMIT listReadWhileArriving(records->size());
                             completion(std::move(*records));
                         } else {
                             decodeList(stream->takeBody(), completion);
                         }
                     });
                 });
}

// Both functions capture the body: the worker decodes it, and the second one needs it again for
// the raw JSON line of an error. QByteArray shares its data, so no bytes are copied.
void APIRequest::decodeList(const QByteArray& body, const LoadCompletion& completion)
{
    // A long list is tens of megabytes: it is decoded on the thread pool and the rows
    // come back here through the event loop.
    onThreadPool(
        this, [body] { return QueryResponse::decode(body); },
        [this, body, completion](const JsonResult<QueryResponse>& decoded) {
            if (!decoded) {
                writeDecodingError(decoded.error(), body);
                completion(tl::unexpected(APIError::decodingProblem));
                return;
            }
            // Records are made here and not in the worker, so the worker never touches the
            // client's m_pdfFetcher. They keep the order of the reply's rows.
            QList<DBRecordPtr> records;
            records.reserve(decoded->response.size());
            for (const DBRecordResponse& row : decoded->response)
                records.append(DBRecordRepresentation::fromResponse(row, m_pdfFetcher));
            completion(std::move(records));
        });
}

void APIRequest::fetchPDF(const QString& email, PDFCompletion completion)
{
    const auto req = request(pdfPath(email));
    if (!req || !m_network) {
        completion(tl::unexpected(APIError::responseProblem));
        return;
    }
    whenFinished(send(*req, "GET", {}), [completion = std::move(completion), email,
                                         tokenSent = hasAccessToken()](const Outcome& o) {
        const FailureLines lines{QStringLiteral("❌ Network Error loading PDF for ") + email +
                                     QStringLiteral(": "),
                                 QStringLiteral("❌ Invalid response type"),
                                 QStringLiteral("❌ HTTP Error loading PDF: Expected 200, got "),
                                 QStringLiteral("❌ Response body: "), QStringLiteral("❌ No data received")};
        if (!accept(o, 200, lines, tokenSent)) {
            completion(tl::unexpected(APIError::responseProblem));
            return;
        }
        const auto decoded = FileResponse::decode(o.body);
        if (!decoded) {
            console::line(QStringLiteral("❌ Decoding Error loading PDF: ") + decoded.error().description());
            completion(tl::unexpected(APIError::decodingProblem));
            return;
        }
        // A missing file and one of zero bytes are treated alike, as no PDF: the completion gets
        // an empty optional, which is a success and not an error.
        if (decoded->file && !decoded->file->isEmpty()) {
            completion(std::optional<QByteArray>(*decoded->file));
            return;
        }
        console::line(QStringLiteral("ℹ️ No PDF data for ") + email);
        completion(std::optional<QByteArray>());
    });
}

void APIRequest::insertResume(const DBRecordRepresentation& record, InsertCompletion completion)
{
    const auto req = request(insertPath());
    if (!req || !m_network) {
        completion(tl::unexpected(APIError::responseProblem));
        return;
    }
    const DBRecord body = record.toDBRecord();
    const QString email = body.email;
    console::line(QStringLiteral("📤 Attempting to insert resume for ") + email + QStringLiteral(" to ") +
                  req->url().toString());
    // Encoding a record of texts and bytes cannot fail with this JSON writer, so the
    // encodingProblem case never arises here.
    whenFinished(send(*req, "POST", body.toJsonBytes()), [completion = std::move(completion), email,
                                                          tokenSent = hasAccessToken()](const Outcome& o) {
        const FailureLines lines{QStringLiteral("❌ Network Error in insertResume: "),
                                 QStringLiteral("❌ Invalid response type in insertResume"),
                                 QStringLiteral("❌ Expected statusCode: 201, got "),
                                 QStringLiteral("❌ Server response: "),
                                 QStringLiteral("❌ Empty response data == nil")};
        if (!accept(o, 201, lines, tokenSent)) {
            completion(tl::unexpected(APIError::responseProblem));
            return;
        }
        auto decoded = DBRecord::decode(o.body);
        if (!decoded) {
            // The service has already answered 201 here, so decodingProblem tells that its reply
            // could not be read, not that the insert was refused.
            console::line(QStringLiteral("❌ Failed to decode response: ") + decoded.error().description());
            completion(tl::unexpected(APIError::decodingProblem));
            return;
        }
        console::line(QStringLiteral("✅ Successfully inserted resume for ") + email);
        // What goes back is the record as the service answered it, not the one that was sent.
        completion(std::move(*decoded));
    });
}

// The completion may be empty and is tested before it is used, since calling an empty
// std::function throws.
void APIRequest::deleteResume(const QString& email, DeleteCompletion completion)
{
    const auto req = request(deletePath(email));
    if (!req || !m_network) {
        console::line(QStringLiteral("Failure! Record could not be deleted"));
        if (completion)
            completion(DeleteOutcome::failed);
        return;
    }
    whenFinished(send(*req, "DELETE", deleteBody(email)),
                 [completion = std::move(completion), tokenSent = hasAccessToken()](const Outcome& o) {
                     // A 204 carries no body, so accept(), which demands one, is not used here.
                     const bool deleted = o.kind == Outcome::Kind::http && o.status == 204;
                     console::line(deleted ? QStringLiteral("Resume deleted successfully from database")
                                           : QStringLiteral("Failure! Record could not be deleted"));
                     if (!deleted)
                         writeRefusedTokenLine(o, tokenSent);
                     if (!completion)
                         return;
                     // A 404 is reported apart from other failures, although the console line
                     // written for it is the same failure line.
                     if (deleted)
                         completion(DeleteOutcome::deleted);
                     else if (o.kind == Outcome::Kind::http && o.status == 404)
                         completion(DeleteOutcome::notHeld);
                     else
                         completion(DeleteOutcome::failed);
                 });
}

void APIRequest::searchResumes(const QString& sql, SearchCompletion completion)
{
    const auto req = request(searchPath());
    if (!req || !m_network) {
        completion(tl::unexpected(APIError::responseProblem));
        return;
    }
    whenFinished(send(*req, "POST", SearchRequest{sql}.toJsonBytes()),
                 [this, completion = std::move(completion), tokenSent = hasAccessToken()](const Outcome& o) {
                     // Writes no line of its own, apart from the one for a refused token: a lost
                     // connection, another status and an empty body all reach the caller as
                     // responseProblem.
                     if (o.kind != Outcome::Kind::http || o.status != 200 || o.body.isEmpty()) {
                         writeRefusedTokenLine(o, tokenSent);
                         completion(tl::unexpected(APIError::responseProblem));
                         return;
                     }
                     decodeSearch(o.body, o.pendingVectors, completion);
                 });
}

void APIRequest::decodeSearch(const QByteArray& body, std::optional<qint64> pendingVectors,
                              const SearchCompletion& completion)
{
    // A broad search answers with up to ten thousand rows, tens of megabytes: decoded
    // on the thread pool like the list, the reply coming back through the event loop.
    using Decoded = std::optional<std::shared_ptr<IdentifiableSearchResponse>>;
    onThreadPool(
        this,
        [body, pendingVectors]() -> Decoded {
            const auto decoded = SearchResponse::decode(body);
            // An empty optional carries the failure back; the details of the decoding error end
            // here, whereas decodeList() writes them to the console.
            if (!decoded)
                return std::nullopt;
            std::shared_ptr<IdentifiableSearchResponse> response =
                IdentifiableSearchResponse::fromSearchResponse(*decoded);
            // The count comes from a reply header and not from the body, so decoding cannot supply
            // it; it is added before the response is handed back to the client.
            response->pendingVectors = pendingVectors;
            return response;
        },
        [completion](Decoded decoded) {
            if (!decoded) {
                completion(tl::unexpected(APIError::decodingProblem));
                return;
            }
            completion(std::move(*decoded));
        });
}
