// The real quenda-records program over HTTP on 127.0.0.1, driven through the records
// client the desktop program uses, with a fake Ollama server for the vectors.
#include "consolecapture.h"
#include "pgcluster.h"
#include "postgres/pgrecordstore.h"
#include "programenvironment.h"
#include "records/dbrecordrepresentation.h"
#include "records/identifiablequeryresult.h"
#include "records/identifiablesearchresponse.h"
#include "records_client/apirequest.h"
#include "servicetesting.h"
#include "sqlite/sqliteconnection.h"
#include "storage/embeddingtext.h"
#include "storage/recorddatabase.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <numeric>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>
#include <sys/stat.h>

using namespace servicetesting;

namespace {

// Polls instead of blocking, because QTest::qWait runs the event loop that delivers the network
// replies and callbacks the conditions look at. The condition is tested before the clock, so one
// that already holds returns without waiting. It is called again and again until it holds, so it
// may collect bytes from a socket on each call. It may also wait itself, as a search inside
// waitUntilEmbedded() does; the outer limit is then checked after the inner call has returned, and
// the total can exceed timeoutMs.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QTest::qWait(5);
    }
    return true;
}

// Gives an empty array when the fixture cannot be opened. contractCallByCall() checks for that
// before it stores the bytes, so a missing fixture shows up there and not as a puzzling mismatch
// later.
QByteArray fixturePdf()
{
    QFile f(QStringLiteral(QUENDA_FIXTURES_DIR "/resumes/en-awesomecv-resume.pdf"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The parts of a résumé that differ between tests; sampleRecord() fills in the rest. Candidates
// are written as brace lists throughout, so the order of the fields is part of how they are used.
struct Candidate
{
    QString email;
    QString gender;
    QStringList techSkills;
    QStringList languages;
    // No value means a résumé without a file, which the tests keep apart from an unknown résumé.
    // An empty pair of braces in this position also gives no value.
    std::optional<QByteArray> pdf;
};

// Builds what the client sends, and also what a test expects back. With an api the object can
// fetch its PDF later through that api's fetcher; with a null api it gets an expired weak pointer,
// which is enough for comparing values. The JSON part is put together here, while textOf() takes
// it from sampleRecord(), so both have to describe the same candidate for the vectors to match.
DBRecordPtr representation(const Candidate& c, APIRequest* api)
{
    const DBRecord r = sampleRecord(c.email, c.gender, c.techSkills, c.languages);
    return DBRecordRepresentation::create(
        DBRecordRepresentation::Fields{
            r.name, r.profession, r.email,
            JSONCVData{c.gender, {QStringLiteral("Trabajo en equipo")}, c.techSkills, c.languages},
            r.summarizedText, r.invitationMail, c.pdf},
        api ? api->pdfFetcher() : std::weak_ptr<PDFFetcher>());
}

// What the service embeds for a candidate, so that a test can ask for exactly it.
QString textOf(const Candidate& c)
{
    // Uses the embeddingText() of the storage code instead of a copy of its format, so a change
    // there changes both sides together. The same text and model name given to fakeEmbedding()
    // then yield the stored vector, and the score comes out at about 100.
    const DBRecord r = sampleRecord(c.email, c.gender, c.techSkills, c.languages);
    return embeddingText(r.profession, r.summarizedText, r.jsonCVData);
}

// A self-signed certificate for 127.0.0.1 and its key, made with openssl.
bool makeCertificate(const QString& folder, QString* certificate, QString* key)
{
    *certificate = folder + QStringLiteral("/cert.pem");
    *key = folder + QStringLiteral("/key.pem");
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"), *key,
                   QStringLiteral("-out"), *certificate, QStringLiteral("-days"), QStringLiteral("2"),
                   QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=IP:127.0.0.1")});
    // waitForFinished() is also false when openssl could not be started at all. The exit code
    // alone would not show that, since a process that never ran has none to report.
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
        qWarning("openssl: %s", openssl.readAllStandardError().constData());
        return false;
    }
    return true;
}

// Replaces the whole file and reports a failed open, a short write or a failed change of
// permissions alike. The permissions are set explicitly at the end, so they do not depend on the
// umask of the user who runs the tests.
bool writeFile(const QString& path, const QByteArray& bytes, QFile::Permissions permissions)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return file.setPermissions(permissions);
}

// Mode 0600. Token files start with it; refusedStarts() then changes the mode to show that 0644,
// 0640 and 0620 are each turned down.
const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;

// An empty token stays empty and does not become a bare "Bearer ", so a caller can pass {} to ask
// as somebody who has no token.
QByteArray bearer(const QByteArray& token)
{
    return token.isEmpty() ? QByteArray() : QByteArray("Bearer ") + token;
}

} // namespace

class TestRecordsService : public QObject
{
    Q_OBJECT

private:
    // Holds the databases and token files that the slots name through m_n, and removes them when
    // the test object goes. The slots that write certificates use a folder of their own.
    QTemporaryDir m_dir;
    // Raised before each use and shared by databases and token files, so no number comes twice. If
    // it stands at 4, tokenFileAndRotation() gets tokens5 and then svc6.
    int m_n = 0;
    // Shared by clients of different services, which works because each service has its own port.
    // Tests of long transfers and of TLS make their own manager, so that their connections are not
    // mixed with these.
    QNetworkAccessManager m_network;

    // QUENDA_TEST_BACKEND=postgresql runs the suite against a cluster of its own: each
    // new database is then a database of that cluster.
    std::unique_ptr<PgCluster> m_cluster;
    static bool onPostgres() { return qgetenv("QUENDA_TEST_BACKEND") == "postgresql"; }

    QString newDatabase()
    {
        if (m_cluster)
            return m_cluster->address(QStringLiteral("svc%1").arg(++m_n));
        return m_dir.filePath(QStringLiteral("svc%1/records.sqlite3").arg(++m_n));
    }

    // A new database of `count` résumés "l<i>@x.es" with summaries of 40,000 characters;
    // empty when it cannot be written.
    QString databaseOfLongResumes(int count, const std::function<QString(int)>& gender)
    {
        const QString path = newDatabase();
        if (m_cluster) {
            auto db = PgRecordStore::open(path.toUtf8());
            if (!db)
                return {};
            for (int i = 0; i < count; ++i) {
                DBRecord record = sampleRecord(QStringLiteral("l%1@x.es").arg(i), gender(i), {}, {});
                record.summarizedText = QString(40000, QChar(u'a' + i % 26));
                if (!(*db)->put(record))
                    return {};
            }
            return path;
        }
        auto db = RecordDatabase::open(path);
        if (!db)
            return {};
        QList<RecordDatabase::BulkRow> rows;
        for (int i = 0; i < count; ++i) {
            DBRecord record = sampleRecord(QStringLiteral("l%1@x.es").arg(i), gender(i), {}, {});
            record.summarizedText = QString(40000, QChar(u'a' + i % 26));
            rows.append({record, {}, {}});
        }
        return (*db)->putMany(rows) ? path : QString();
    }

    // Starts the call and runs the event loop until its callback has stored a result. The optional
    // tells "no answer yet" from an answer that is an error. A wait that times out comes back as
    // responseProblem, the same value as a refused request, so tests that expect a refusal also
    // look at the console lines, which say what happened.
    tl::expected<DBRecord, APIError> insert(APIRequest& api, const Candidate& c)
    {
        std::optional<tl::expected<DBRecord, APIError>> result;
        api.insertResume(*representation(c, &api),
                         [&result](tl::expected<DBRecord, APIError> r) { result = r; });
        if (!waitFor([&] { return result.has_value(); }))
            return tl::unexpected(APIError::responseProblem);
        return *result;
    }

    // Keeps the rows in the order the service sends them. Tests compare that order by position,
    // for instance to see that a replaced résumé has moved to the end.
    tl::expected<QList<DBRecordPtr>, APIError> list(APIRequest& api)
    {
        std::optional<tl::expected<QList<DBRecordPtr>, APIError>> result;
        api.loadResumes([&result](tl::expected<QList<DBRecordPtr>, APIError> r) { result = r; });
        if (!waitFor([&] { return result.has_value(); }))
            return tl::unexpected(APIError::responseProblem);
        return *result;
    }

    // The result has two layers: the outer one says whether the request worked, the inner one
    // whether the résumé has a file. A stored résumé without a PDF gives a value that holds
    // nothing; an unknown e-mail gives an error.
    tl::expected<std::optional<QByteArray>, APIError> pdf(APIRequest& api, const QString& email)
    {
        std::optional<tl::expected<std::optional<QByteArray>, APIError>> result;
        api.fetchPDF(email, [&result](tl::expected<std::optional<QByteArray>, APIError> r) { result = r; });
        if (!waitFor([&] { return result.has_value(); }))
            return tl::unexpected(APIError::responseProblem);
        return *result;
    }

    // Also called from inside waitFor() conditions, to poll until the service has caught up with
    // its embedding. Each such poll is a complete request and adds a line to the service's log.
    tl::expected<std::shared_ptr<IdentifiableSearchResponse>, APIError> search(APIRequest& api,
                                                                               const QString& sql)
    {
        std::optional<tl::expected<std::shared_ptr<IdentifiableSearchResponse>, APIError>> result;
        api.searchResumes(sql, [&result](auto r) { result = r; });
        if (!waitFor([&] { return result.has_value(); }))
            return tl::unexpected(APIError::responseProblem);
        return *result;
    }

    // Keeps the order of the rows. Where a test does not care about the order, it turns the list
    // into a set before comparing.
    QStringList emailsOf(const std::shared_ptr<IdentifiableSearchResponse>& reply)
    {
        QStringList out;
        for (const auto& row : reply->result)
            out.append(row->email);
        return out;
    }

    // Until every stored résumé has a vector of `model`: a semantic search finds them all.
    bool waitUntilEmbedded(APIRequest& api, int count, const QString& model = QStringLiteral("m1"))
    {
        // The text "x" is arbitrary: a row with a vector gets some score, whatever the query,
        // while a row without one is left out of the answer. So the number of rows is the number
        // of résumés embedded so far. The statement has no limit, unlike semanticQuery(), which
        // returned five rows where seven had vectors. count must be the number of résumés stored,
        // as the sizes are compared for equality.
        const QString sql =
            QStringLiteral("select name,profession,email,summarizedText,invitationMail,jsonCVData,"
                           "dot_product(vector, JSON_ARRAY_PACK('[") +
            vectorText(fakeEmbedding(model, QStringLiteral("x"))) +
            QStringLiteral("]')) as score from curriculums");
        return waitFor([&] {
            const auto r = search(api, sql);
            return r && (*r)->result.size() == count;
        });
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!onPostgres())
            return;
        m_cluster = std::make_unique<PgCluster>();
        if (!m_cluster->failure().isEmpty())
            QSKIP(qPrintable(m_cluster->failure()));
    }
    void cleanupTestCase() { m_cluster.reset(); }

    // Takes one service through its calls in sequence, and each step builds on the rows the
    // earlier ones left: three after the first inserts, still three after the replacement, two
    // after the deletion, and two again once the large upload is gone. The log is checked at the
    // end against all of these requests, so adding a PDF fetch or a deletion anywhere changes the
    // expected groups there.
    void contractCallByCall()
    {
        FakeOllama ollama;
        QVERIFY(ollama.listen());
        ServiceProcess service(newDatabase());
        QVERIFY(service.start({QStringLiteral("--ollama-url"), ollama.baseUrl(),
                               QStringLiteral("--embedding-model"), QStringLiteral("m1")}));
        APIRequest api(&m_network, service.baseUrl());
        api.setAccessToken(serviceToken);
        // Collects what the client prints. It has to be cleared before a step whose lines are
        // compared as a whole, or lines of earlier steps would be among them.
        ConsoleCapture console;

        QCOMPARE(list(api)->size(), 0);
        const Candidate ana{QStringLiteral("ana@x.com"),
                            QStringLiteral("Femenino"),
                            {QStringLiteral("Fotografía")},
                            {QStringLiteral("Inglés")},
                            fixturePdf()};
        // The space, the slash and the plus sign have to be encoded when this address becomes part
        // of a URL. A bare slash would split the path, and the PDF fetch and deletion below would
        // miss the résumé.
        const Candidate odd{QStringLiteral("luis o/neil+cv@x.com"),
                            QStringLiteral("Masculino"),
                            {},
                            {},
                            QByteArray("%PDF-1.4 tiny")};
        const Candidate eva{QStringLiteral("eva@x.com"), QStringLiteral("Femenino"), {}, {}, std::nullopt};
        QVERIFY(!ana.pdf->isEmpty());
        for (const Candidate& c : {ana, odd, eva}) {
            const auto stored = insert(api, c);
            QVERIFY(stored);
            QCOMPARE(*stored, representation(c, nullptr)->toDBRecord()); // the echo, PDF included
        }

        auto rows = list(api);
        QVERIFY(rows);
        QCOMPARE(rows->size(), 3);
        QCOMPARE(rows->at(0)->email(), ana.email);
        QCOMPARE(rows->at(1)->email(), odd.email);
        QCOMPARE(rows->at(0)->jsonCVData(), representation(ana, nullptr)->jsonCVData());
        QCOMPARE(rows->at(0)->invitationMail(), representation(ana, nullptr)->invitationMail());

        QCOMPARE(*pdf(api, ana.email), ana.pdf);
        QCOMPARE(*pdf(api, odd.email), odd.pdf);
        console.clear();
        // A missing file is a success with nothing in it, and the client says so in an information
        // line. The unknown address after it is a 404 and an error.
        QCOMPARE(*pdf(api, eva.email), std::optional<QByteArray>());
        QVERIFY(console.lines().contains(QStringLiteral("ℹ️ No PDF data for eva@x.com")));
        QCOMPARE(pdf(api, QStringLiteral("nobody@x.com")).error(), APIError::responseProblem);
        QVERIFY(console.lines().contains(QStringLiteral("❌ HTTP Error loading PDF: Expected 200, got 404")));

        // The same e-mail replaces the résumé: it goes to the end of the list, PDF gone.
        Candidate anaAgain = ana;
        anaAgain.techSkills = {QStringLiteral("Retoque")};
        anaAgain.pdf.reset();
        QVERIFY(insert(api, anaAgain));
        // The order was ana, odd, eva. Storing ana again makes it odd, eva, ana, still three rows,
        // which is why she is looked for at index 2 from here on.
        rows = list(api);
        QCOMPARE(rows->size(), 3);
        QCOMPARE(rows->at(2)->email(), ana.email);
        QCOMPARE(rows->at(2)->jsonCVData().techSkills, QStringList{QStringLiteral("Retoque")});
        QCOMPARE(*pdf(api, ana.email), std::optional<QByteArray>());

        console.clear();
        // deleteResume() is called without a callback, so its console line is the sign that it has
        // finished. With the capture cleared first, the first line to appear belongs to this call.
        api.deleteResume(odd.email);
        QVERIFY(waitFor([&] { return !console.lines().isEmpty(); }));
        QCOMPARE(console.lines(), QStringList{QStringLiteral("Resume deleted successfully from database")});
        console.clear();
        // The same deletion again finds nothing, which the service answers with 404 and the client
        // reports as a failure. Both outcomes turn up in the log check at the end.
        api.deleteResume(odd.email);
        QVERIFY(waitFor([&] { return !console.lines().isEmpty(); }));
        QCOMPARE(console.lines(), QStringList{QStringLiteral("Failure! Record could not be deleted")});
        QCOMPARE(list(api)->size(), 2);

        // What the client never sends, answered with an error object.
        const RawReply other = rawRequest(service.baseUrl(), "GET", QStringLiteral("/elsewhere"));
        QCOMPARE(other.status, 404);
        QVERIFY(other.json().object().contains(u"error"));
        const RawReply wrong = rawRequest(service.baseUrl(), "PUT", QStringLiteral("/curriculums"));
        QCOMPARE(wrong.status, 405);
        // The Allow header names the methods this path does take, so a new method on /curriculums
        // has to be added here too.
        QCOMPARE(wrong.allow, QByteArray("GET, POST"));
        QVERIFY(wrong.json().object().contains(u"error"));
        const RawReply bad =
            rawRequest(service.baseUrl(), "POST", QStringLiteral("/curriculums"), R"({"name":"x"})");
        QCOMPARE(bad.status, 400);
        // The body has a name and nothing else, and the error has to say which field is missing.
        // The list is read again afterwards to show that the incomplete résumé was not stored.
        QVERIFY(bad.json().object().value(u"error").toString().contains(u"profession"));
        QCOMPARE(list(api)->size(), 2);

        // A large upload that fits arrives whole, however many reads it takes.
        Candidate big{QStringLiteral("big@x.com"),
                      QStringLiteral("Femenino"),
                      {},
                      {},
                      QByteArray(2 * 1024 * 1024, 'p')};
        // These 2 MiB are accepted, while the 40,000,000 bytes declared further down are refused,
        // so the size limit has to stay between the two.
        QVERIFY(insert(api, big));
        QCOMPARE(*pdf(api, big.email), big.pdf);
        api.deleteResume(big.email);
        // The console still holds the line of the failed deletion, so waiting for a line would
        // return at once. The length of the list shows the deletion instead, and each poll adds
        // one more list request to the log.
        QVERIFY(waitFor([&] { return list(api)->size() == 2; }));

        // Replies to requests sent back to back on one connection come in their order,
        // however long each takes.
        {
            // A raw socket is used because both requests have to leave in a single write. The
            // first joins the table with itself 17 times; with two rows stored that is 2^17 =
            // 131,072 combinations to count. The second needs no database, so a service that
            // answered as soon as it could would send the 404 first.
            QTcpSocket pipelined;
            pipelined.connectToHost(QUrl(service.baseUrl()).host(), quint16(QUrl(service.baseUrl()).port()));
            QVERIFY(pipelined.waitForConnected(5000));
            const QByteArray slowSql =
                R"({"sql":"select count(*) as score from curriculums a, curriculums b, curriculums c, curriculums d, curriculums e, curriculums f, curriculums g, curriculums h, curriculums i, curriculums j, curriculums k, curriculums l, curriculums m, curriculums n, curriculums o, curriculums p, curriculums q"})";
            // The second request starts right after the last byte of the first one's body. The
            // Content-Length is therefore computed from the statement; a wrong value would shift
            // the start of the next request.
            const QByteArray authorization = QByteArray("Authorization: Bearer ") + serviceToken + "\r\n";
            pipelined.write(
                "POST /curriculums/search HTTP/1.1\r\nHost: x\r\n" + authorization +
                "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(slowSql.size()) +
                "\r\n\r\n" + slowSql + "GET /elsewhere HTTP/1.1\r\nHost: x\r\n" + authorization + "\r\n");
            QByteArray replies;
            // The replies may arrive in pieces, so they are collected over several polls. Two
            // status lines alone could mean that the second body is still on its way; the closing
            // brace shows that it has arrived.
            QVERIFY(waitFor([&] {
                replies += pipelined.readAll();
                return replies.count("HTTP/1.1 ") == 2 && replies.endsWith("}");
            }));
            QVERIFY2(replies.startsWith("HTTP/1.1 200 "), replies.constData());
            QVERIFY(replies.indexOf("HTTP/1.1 404 ") > replies.indexOf("\"score\""));
        }

        // An oversized upload is turned away at its headers.
        QTcpSocket socket;
        // Eight bytes of the declared 40,000,000 are sent and no more follow. A service that
        // waited for the whole body before judging its size would never answer, and the wait below
        // would time out.
        socket.connectToHost(QUrl(service.baseUrl()).host(), quint16(QUrl(service.baseUrl()).port()));
        QVERIFY(socket.waitForConnected(5000));
        socket.write(QByteArray("POST /curriculums HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer ") +
                     serviceToken +
                     "\r\nContent-Type: application/json\r\nContent-Length: 40000000\r\n\r\n{\"name\":");
        QByteArray answer;
        QVERIFY(waitFor([&] {
            answer += socket.readAll();
            return answer.contains("}");
        }));
        QVERIFY2(answer.startsWith("HTTP/1.1 413 "), answer.constData());
        QVERIFY(answer.contains("\"error\""));

        // Framing the guard cannot follow is refused and the connection closed, so no
        // later body on it escapes the size limit.
        QTcpSocket twoLengths;
        // The two lengths disagree: read as 2, the body is "{}"; read as 3, it takes in the first
        // letter of the next request. That next request declares a body far over the limit. No
        // token is sent either, yet the answer has to be 400 and not 401, so the framing is judged
        // before the caller is.
        twoLengths.connectToHost(QUrl(service.baseUrl()).host(), quint16(QUrl(service.baseUrl()).port()));
        QVERIFY(twoLengths.waitForConnected(5000));
        twoLengths.write("POST /curriculums HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                         "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}"
                         "POST /curriculums HTTP/1.1\r\nHost: x\r\nContent-Length: 40000000\r\n\r\n{");
        QByteArray refused;
        QVERIFY(waitFor([&] {
            refused += twoLengths.readAll();
            return twoLengths.state() == QAbstractSocket::UnconnectedState || refused.contains("}");
        }));
        QVERIFY2(refused.startsWith("HTTP/1.1 400 "), refused.constData());
        // A single status line shows that the second request was never taken up as a request of
        // its own.
        QCOMPARE(refused.count("HTTP/1.1 "), 1);
        // The answer can arrive before the connection ends, so the closing is waited for
        // separately. Reading on in the meantime discards anything still in the buffer.
        QVERIFY(waitFor([&] {
            twoLengths.readAll();
            return twoLengths.state() == QAbstractSocket::UnconnectedState;
        }));

        // One "Listening on" line first, then one line per request, never a body.
        QCOMPARE(service.terminate(), 0);
        const QStringList lines = service.outputLines();
        QVERIFY(lines.first().startsWith(u"Listening on http://127.0.0.1:"));
        QCOMPARE(lines.filter(QStringLiteral("Listening on")).size(), 1);
        static const QRegularExpression requestLine(
            QStringLiteral("^(GET|POST|PUT|DELETE) /\\S* \\d{3} \\d+ ms$"));
        int requests = 0;
        for (const QString& line : lines) {
            if (requestLine.match(line).hasMatch())
                ++requests;
            QVERIFY2(!line.contains(u"Resumen de") && !line.contains(u"%PDF"), qPrintable(line));
        }
        // A lower bound and not an exact number, because the poll after the large upload's
        // deletion may list the résumés more than once.
        QVERIFY2(requests >= 18, qPrintable(lines.join(QLatin1Char('\n'))));
        QVERIFY(lines.contains(QStringLiteral("POST /curriculums 413 0 ms")));
        QVERIFY(lines.contains(QStringLiteral("POST /curriculums 400 0 ms")));
        // No e-mail address: in its place a hash, the same for every request of one
        // address, whatever its encoding, and another for another address.
        QVERIFY2(lines.filter(QStringLiteral("x.com")).isEmpty(), qPrintable(lines.join(QLatin1Char('\n'))));
        // The groups are the method, the twelve hex digits, an optional "/file" and the status.
        // They are put together as the call without its address, so that a fetched PDF becomes
        // "GET/file 200" and a deletion "DELETE 204".
        static const QRegularExpression hashedPath(
            QStringLiteral("^(GET|DELETE) /curriculums/#([0-9a-f]{12})(/file)? (\\d{3}) \\d+ ms$"));
        QMultiMap<QString, QString> requestsOfHash;
        for (const QString& line : lines) {
            const auto match = hashedPath.match(line);
            if (match.hasMatch())
                requestsOfHash.insert(match.captured(2), match.captured(1) + match.captured(3) +
                                                             QLatin1Char(' ') + match.captured(4));
        }
        // ana (2 PDF fetches), odd (a PDF fetch, 2 deletions), eva, nobody and big.
        QCOMPARE(requestsOfHash.uniqueKeys().size(), 5);
        QStringList seen;
        for (const QString& hash : requestsOfHash.uniqueKeys()) {
            QStringList calls = requestsOfHash.values(hash);
            // A multi-map returns the values of a key with the latest first. Sorting makes the
            // joined text independent of the order in which the calls were made.
            calls.sort();
            seen.append(calls.join(QLatin1Char(',')));
        }
        // The test does not know which hash belongs to which address, so it recognises an address
        // by the set of its calls. One hash must have exactly two deletions and a fetch: if the
        // encoded and the plain form of that address were hashed differently, this group would
        // fall apart.
        QVERIFY2(seen.contains(QStringLiteral("DELETE 204,DELETE 404,GET/file 200")),
                 qPrintable(seen.join(u';')));
        QVERIFY2(seen.contains(QStringLiteral("GET/file 200,GET/file 200")), qPrintable(seen.join(u';')));
    }

    void searches()
    {
        FakeOllama ollama;
        QVERIFY(ollama.listen());
        ServiceProcess service(newDatabase());
        QVERIFY(service.start({QStringLiteral("--ollama-url"), ollama.baseUrl(),
                               QStringLiteral("--embedding-model"), QStringLiteral("m1")}));
        APIRequest api(&m_network, service.baseUrl());
        api.setAccessToken(serviceToken);
        // f1 meets all three conditions of the first filter below. f2 misses just the language, f3
        // just the skill and m1 just the gender, so a condition that was ignored would let one
        // more row through. The skill with an apostrophe is there for the quoting test.
        const QList<Candidate> candidates = {
            {QStringLiteral("f1@x.com"),
             QStringLiteral("Femenino"),
             {QStringLiteral("Fotografía")},
             {QStringLiteral("Inglés")},
             {}},
            {QStringLiteral("f2@x.com"),
             QStringLiteral("Femenino"),
             {QStringLiteral("Fotografía")},
             {QStringLiteral("Español")},
             {}},
            {QStringLiteral("f3@x.com"),
             QStringLiteral("Femenino"),
             {QStringLiteral("O'Reilly")},
             {QStringLiteral("Inglés")},
             {}},
            {QStringLiteral("m1@x.com"),
             QStringLiteral("Masculino"),
             {QStringLiteral("Fotografía")},
             {QStringLiteral("Inglés")},
             {}},
            {QStringLiteral("m2@x.com"), QStringLiteral("Masculino"), {}, {QStringLiteral("Inglés")}, {}},
            {QStringLiteral("m3@x.com"), QStringLiteral("Masculino"), {}, {}, {}},
            {QStringLiteral("m4@x.com"), QStringLiteral("Masculino"), {QStringLiteral("Qt")}, {}, {}},
        };
        for (const Candidate& c : candidates)
            QVERIFY(insert(api, c));

        // The structured texts: all conditions joined by AND; every score 100.
        auto structured =
            search(api, structuredQuery(QStringLiteral(
                            " jsonCVData::gender = '\"Femenino\"' AND "
                            "JSON_ARRAY_CONTAINS_STRING(jsonCVData::techSkills,'Fotografía') AND "
                            "JSON_ARRAY_CONTAINS_STRING(jsonCVData::languages,'Inglés')")));
        // The gender is compared with its JSON text, quotation marks included, whereas the list
        // functions take the plain word. Structured queries do not rank, so the score is the fixed
        // 100.
        QVERIFY(structured);
        QCOMPARE(emailsOf(*structured), QStringList{QStringLiteral("f1@x.com")});
        QCOMPARE((*structured)->result.first()->score, 100.0f);
        // The statement that comes with the result still has the client's own function name in it,
        // not a form rewritten for SQLite.
        QVERIFY((*structured)->sql.contains(u"JSON_ARRAY_CONTAINS_STRING"));
        // Inside an SQL string two apostrophes mean one, so this looks for O'Reilly. It has to
        // find the stored skill and must not end the string early.
        const auto quoted =
            search(api, structuredQuery(QStringLiteral(
                            " JSON_ARRAY_CONTAINS_STRING(jsonCVData::techSkills,'O''Reilly')")));
        QCOMPARE(emailsOf(*quoted), QStringList{QStringLiteral("f3@x.com")});
        QCOMPARE((*search(api, structuredQuery()))->result.size(), candidates.size());

        // The semantic text: the query made from one résumé's own text finds it first.
        QVERIFY(waitUntilEmbedded(api, int(candidates.size())));
        // This is m2. The query vector is made from the same text with the same model as the
        // stored one, so nothing can match better and the score has to be 100 up to rounding.
        const Candidate& target = candidates[4];
        const std::vector<float> query = fakeEmbedding(QStringLiteral("m1"), textOf(target));
        const auto semantic = search(api, semanticQuery(query));
        QVERIFY(semantic);
        // All seven résumés have vectors by now; five is the number that semanticQuery() asks for.
        QCOMPARE((*semantic)->result.size(), 5);
        QCOMPARE((*semantic)->result.first()->email, target.email);
        QVERIFY(qAbs((*semantic)->result.first()->score - 100.0f) < 0.01f);
        for (qsizetype i = 0; i < (*semantic)->result.size(); ++i) {
            const float score = (*semantic)->result[i]->score;
            QVERIFY(score >= 0.0f && score <= 100.0f);
            if (i > 0)
                QVERIFY(score <= (*semantic)->result[i - 1]->score);
        }
        // The filter and the ranking work together: m3 and m4 are men without Inglés, which leaves
        // m1 and m2. Their order depends on the made-up vectors, so they are compared as a set.
        const auto men = search(
            api, semanticQuery(query,
                               QStringLiteral(" jsonCVData::gender = '\"Masculino\"' AND "
                                              "JSON_ARRAY_CONTAINS_STRING(jsonCVData::languages,'Inglés')")));
        QVERIFY(men);
        const QStringList menFound = emailsOf(*men);
        // The outer parentheses keep the comma between the two addresses from being read as a
        // separator of macro arguments.
        QCOMPARE(QSet<QString>(menFound.begin(), menFound.end()),
                 (QSet<QString>{QStringLiteral("m1@x.com"), QStringLiteral("m2@x.com")}));

        // The raw request shows the status and the message with the unknown column's name. The
        // same statement through the client ends as responseProblem.
        const RawReply broken = rawRequest(service.baseUrl(), "POST", QStringLiteral("/curriculums/search"),
                                           R"({"sql":"select nosuch from curriculums"})");
        QCOMPARE(broken.status, 400);
        QVERIFY(broken.json().object().value(u"error").toString().contains(u"nosuch"));
        QCOMPARE(search(api, QStringLiteral("select nosuch from curriculums")).error(),
                 APIError::responseProblem);
    }

    void hugeValuesAreAnsweredNotHoarded()
    {
        // Thirty 60 MB blobs in one row: SQLite alone would take 1.8 GB, their byte lists
        // far more. The query is answered with an error and the process stays small.
        ServiceProcess service(newDatabase());
        QVERIFY(service.start());
        // One résumé has to be stored, because a select over an empty table would give no row and
        // build none of the values.
        const DBRecord record = sampleRecord(QStringLiteral("h@x.es"), QStringLiteral("Femenino"), {}, {});
        QCOMPARE(rawRequest(service.baseUrl(), "POST", QStringLiteral("/curriculums"), record.toJsonBytes())
                     .status,
                 201);
        QStringList columns;
        // Thirty columns of 60,000,000 bytes each make 1.8 billion bytes for a single row, from a
        // request of about a kilobyte. A limit on the number of rows would not catch this.
        for (int i = 0; i < 30; ++i)
            columns << QStringLiteral("zeroblob(60000000) as c%1").arg(i);
        const QJsonObject request{
            {QStringLiteral("sql"), QStringLiteral("select %1 from curriculums").arg(columns.join(u','))}};
        const RawReply reply = rawRequest(service.baseUrl(), "POST", QStringLiteral("/curriculums/search"),
                                          QJsonDocument(request).toJson());
        QVERIFY2(reply.status == 400 || reply.status == 500, qPrintable(QString::number(reply.status)));
        QVERIFY(reply.json().object().contains(u"error"));
        // VmHWM is the highest resident size the process has had, so a peak that was already given
        // back still counts. The value is in KiB and becomes MiB here; where memory cannot be
        // measured, the rest of the test still applies.
        if (memoryIsMeasurable)
            QVERIFY2(processMemoryKiB(service.process().processId(), "VmHWM") / 1024 < 1400,
                     qPrintable(QStringLiteral("%1 MiB").arg(
                         processMemoryKiB(service.process().processId(), "VmHWM") / 1024)));
        // The service has to be still running and able to answer after it turned the query down.
        QCOMPARE(rawRequest(service.baseUrl(), "GET", QStringLiteral("/curriculums")).status, 200);
    }

    void listsDoNotWaitBehindSearches()
    {
        ServiceProcess service(newDatabase());
        QVERIFY(service.start());
        for (int i = 0; i < 12; ++i) {
            const DBRecord record =
                sampleRecord(QStringLiteral("s%1@x.es").arg(i), QStringLiteral("Femenino"), {}, {});
            QCOMPARE(
                rawRequest(service.baseUrl(), "POST", QStringLiteral("/curriculums"), record.toJsonBytes())
                    .status,
                201);
        }
        const QString host = QUrl(service.baseUrl()).host();
        const auto port = quint16(QUrl(service.baseUrl()).port());
        // Each socket gets its own connection and one request. On a shared connection the replies
        // would have to keep their order, and the list would wait for that reason alone.
        auto send = [&](QTcpSocket& socket, const QByteArray& request) {
            socket.connectToHost(host, port);
            QVERIFY(socket.waitForConnected(5000));
            socket.write(request);
        };
        // Sixty searches that each run until the time limit stops them.
        const QByteArray slowSql =
            R"({"sql":"select count(*) as score from curriculums a, curriculums b, curriculums c, curriculums d, curriculums e, curriculums f, curriculums g, curriculums h, curriculums i, curriculums j"})";
        const QByteArray search = "POST /curriculums/search HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer "
                                  "records-test-token-0123456789\r\nContent-Type: "
                                  "application/json\r\nContent-Length: " +
                                  QByteArray::number(slowSql.size()) + "\r\n\r\n" + slowSql;
        // A QTcpSocket can be neither copied nor moved, so the vector holds pointers. The sockets
        // have to stay open until their answers are read at the end of the test.
        std::vector<std::unique_ptr<QTcpSocket>> searches;
        for (int i = 0; i < 60; ++i) {
            searches.push_back(std::make_unique<QTcpSocket>());
            send(*searches.back(), search);
        }
        QTest::qWait(300); // the searches have started
        QTcpSocket listing;
        QElapsedTimer clock;
        clock.start();
        send(listing, "GET /curriculums HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer "
                      "records-test-token-0123456789\r\n\r\n");
        QByteArray listed;
        // s11 is the last of the twelve stored résumés, so its address shows that the list has
        // come through to its last row.
        QVERIFY(waitFor([&] {
            listed += listing.readAll();
            return listed.contains("s11@x.es");
        }));
        QVERIFY(listed.startsWith("HTTP/1.1 200 "));
        // Timed by the service itself (its request line), so that a loaded test machine's
        // delays on the client's side do not count; waiting behind the searches took 5 s.
        static const QRegularExpression listLine(QStringLiteral("^GET /curriculums 200 (\\d+) ms$"));
        // Stays at -1 when the log has no line for the list, and the check below then fails
        // instead of accepting a time that was never measured.
        int served = -1;
        for (const QString& line : service.outputLines())
            if (const auto match = listLine.match(line); match.hasMatch())
                served = match.captured(1).toInt();
        QVERIFY2(served >= 0 && served < 1000,
                 qPrintable(QStringLiteral("%1 ms (%2 ms at the client)").arg(served).arg(clock.elapsed())));
        // Every search is answered, stopped at its limit.
        for (auto& socket : searches) {
            QByteArray answer;
            // Each socket gets up to 20 s, since sixty searches compete for the service and the
            // later ones may have to wait. A search stopped by the limit counts as an error of the
            // statement, so the answer is a complete 400 and not a dropped connection.
            QVERIFY(waitFor(
                [&] {
                    answer += socket->readAll();
                    return answer.endsWith("}");
                },
                20000));
            QVERIFY2(answer.startsWith("HTTP/1.1 400 "), answer.left(200).constData());
        }
    }

    // A list far longer than any buffer is sent as it is read: the service's memory
    // does not grow with it, and the client gets every row in order.
    void longListsAreStreamed()
    {
        const QString path = databaseOfLongResumes(2000, [](int) { return QStringLiteral("Femenino"); });
        QVERIFY(!path.isEmpty());
        ServiceProcess service(path);
        QVERIFY(service.start());
        // Anonymous memory only: the database file's pages that SQLite maps are not the reply.
        const auto anonymousMiB = [&service] {
            return processMemoryKiB(service.process().processId(), "RssAnon") / 1024;
        };
        // Taken after the service has started, so that its own startup memory is not counted as
        // growth.
        const qint64 before = anonymousMiB();
        qint64 most = before;
        QNetworkAccessManager network;
        APIRequest api(&network, service.baseUrl());
        api.setAccessToken(serviceToken);
        std::optional<tl::expected<QList<DBRecordPtr>, APIError>> loaded;
        ConsoleCapture console;
        api.loadResumes([&](tl::expected<QList<DBRecordPtr>, APIError> r) { loaded = std::move(r); });
        // RssAnon is the current value and keeps no peak, so it is sampled on every poll while the
        // reply comes in. The condition therefore does two things: it records the highest value
        // and tells whether the list has loaded.
        QVERIFY(waitFor(
            [&] {
                most = std::max(most, anonymousMiB());
                return loaded.has_value();
            },
            60000));
        QVERIFY(*loaded);
        QCOMPARE((*loaded)->size(), 2000);
        // Looks at rows 0, 399, 798, 1197, 1596 and 1995. With the total size this shows rows
        // missing, repeated or out of order without comparing all 80 MB.
        for (int i = 0; i < 2000; i += 399) {
            QCOMPARE((*loaded)->at(i)->email(), QStringLiteral("l%1@x.es").arg(i));
            QCOMPARE((*loaded)->at(i)->summarizedText()->size(), 40000);
        }
        // 80 MB of JSON; a reply made whole would take that much and more.
        const qint64 grown = most - before;
        if (memoryIsMeasurable)
            QVERIFY2(grown < 30, qPrintable(QStringLiteral("%1 MiB more").arg(grown)));
    }

    // Lists taken slowly (a team member on a slow line), more of them than the service
    // has threads, beside a steady writer: the lists hold no snapshot while they wait, so
    // the write-ahead log is emptied as usual, inserts stay quick, and other lists and
    // searches are answered.
    void slowListReadersHoldNothingBack()
    {
        const QString path = databaseOfLongResumes(1000, [](int) { return QStringLiteral("Femenino"); });
        QVERIFY(!path.isEmpty());
        ServiceProcess service(path);
        QVERIFY(service.start());
        const quint16 port = quint16(QUrl(service.baseUrl()).port());
        std::vector<std::unique_ptr<QTcpSocket>> slow;
        for (int i = 0; i < 20; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->setReadBufferSize(16 * 1024);
            socket->connectToHost(QHostAddress::LocalHost, port);
            socket->write(QByteArray("GET /curriculums HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer ") +
                          serviceToken + "\r\n\r\n");
            slow.push_back(std::move(socket));
        }
        QTest::qWait(500);
        QNetworkAccessManager network;
        APIRequest api(&network, service.baseUrl());
        api.setAccessToken(serviceToken);
        qint64 slowest = 0;
        qint64 biggestLog = 0;
        int inserted = 0;
        QElapsedTimer clock;
        clock.start();
        ConsoleCapture console;
        while (inserted < 50 && clock.elapsed() < 40'000) {
            const Candidate c{QStringLiteral("w%1@x.es").arg(inserted),
                              QStringLiteral("Femenino"),
                              {},
                              {},
                              QByteArray(1 << 20, char('a' + inserted % 26))};
            QElapsedTimer took;
            took.start();
            QVERIFY(insert(api, c));
            slowest = std::max(slowest, took.elapsed());
            biggestLog = std::max(biggestLog, QFileInfo(path + QStringLiteral("-wal")).size());
            ++inserted;
            // The slow ones take a little now and then.
            for (const auto& socket : slow)
                socket->read(4096);
        }
        qInfo("%d inserts of 1 MiB beside 20 slow lists: the slowest took %lld ms, the log grew to %lld MiB",
              inserted, slowest, biggestLog >> 20);
        for (const auto& socket : slow)
            QCOMPARE(socket->state(), QAbstractSocket::ConnectedState);
        // Held back by a snapshot, the log would hold all 50 MiB written.
        QCOMPARE(inserted, 50);
        QVERIFY2(biggestLog < 35 << 20, qPrintable(QString::number(biggestLog >> 20)));
        QVERIFY2(slowest < 2'000, qPrintable(QString::number(slowest)));
        // Another list, whole, meanwhile.
        clock.start();
        const auto rows = list(api);
        QVERIFY(rows);
        QCOMPARE(rows->size(), 1000 + inserted);
        QVERIFY2(clock.elapsed() < 10'000, qPrintable(QString::number(clock.elapsed())));
    }

    // Searches that overlap without a pause beside writers that write without one: no
    // moment without a reader lets the log restart by itself, so it is emptied once it
    // passes its limit, after the searches running then have ended (within their time
    // limit). It stays within the limit and what the writers add meanwhile.
    void logStaysBoundedUnderOverlappingSearches()
    {
        const QString path = databaseOfLongResumes(1000, [](int) { return QStringLiteral("Femenino"); });
        QVERIFY(!path.isEmpty());
        ServiceProcess service(path);
        QVERIFY(service.start());
        QNetworkAccessManager network;
        int searches = 0;
        int inFlight = 0;
        bool stop = false;
        std::function<void(APIRequest*)> searchAgain = [&](APIRequest* api) {
            ++inFlight;
            api->searchResumes(
                QStringLiteral("select email from curriculums where summarizedText like '%zz%'"),
                [&, api](auto) {
                    ++searches;
                    --inFlight;
                    if (!stop)
                        QMetaObject::invokeMethod(
                            &network, [&, api] { searchAgain(api); }, Qt::QueuedConnection);
                });
        };
        std::vector<std::unique_ptr<APIRequest>> apis;
        for (int i = 0; i < 4; ++i) {
            apis.push_back(std::make_unique<APIRequest>(&network, service.baseUrl()));
            apis.back()->setAccessToken(serviceToken);
            searchAgain(apis.back().get());
        }
        QNetworkAccessManager writerNetwork;
        APIRequest writer(&writerNetwork, service.baseUrl());
        writer.setAccessToken(serviceToken);
        ConsoleCapture console;
        qint64 biggestLog = 0;
        QElapsedTimer clock;
        clock.start();
        constexpr int writes = 100;
        for (int i = 0; i < writes; ++i) {
            const Candidate c{QStringLiteral("w%1@x.es").arg(i),
                              QStringLiteral("Femenino"),
                              {},
                              {},
                              QByteArray(1 << 20, char('a' + i % 26))};
            QVERIFY(insert(writer, c));
            biggestLog = std::max(biggestLog, QFileInfo(path + QStringLiteral("-wal")).size());
        }
        const double seconds = clock.elapsed() / 1000.0;
        stop = true;
        QVERIFY(waitFor([&] { return inFlight == 0; }, 20'000));
        const double mibPerSecond = writes / seconds;
        const double bound = 64 + 5 * mibPerSecond;
        qInfo("%d MiB written in %.1f s beside %d overlapping searches: the log grew to %lld MiB (bound %.0f "
              "MiB)",
              writes, seconds, searches, biggestLog >> 20, bound);
        QVERIFY(searches > 20);
        QVERIFY2(double(biggestLog >> 20) < bound + 16, qPrintable(QString::number(biggestLog >> 20)));
    }

    // So is a search whose answer is that long: its rows are counted against the budget,
    // then sent as they are read again, and the service's memory does not grow with them.
    void longSearchAnswersAreStreamed()
    {
        // Every third row, starting with row 0, is a man. Of the 3,000 rows the filter has to skip
        // those 1,000 and return the other 2,000.
        const QString path = databaseOfLongResumes(
            3000, [](int i) { return i % 3 ? QStringLiteral("Femenino") : QStringLiteral("Masculino"); });
        QVERIFY(!path.isEmpty());
        ServiceProcess service(path);
        QVERIFY(service.start());
        // Anonymous memory only: the database file's pages that SQLite maps are not the reply.
        const auto anonymousMiB = [&service] {
            return processMemoryKiB(service.process().processId(), "RssAnon") / 1024;
        };
        const qint64 before = anonymousMiB();
        qint64 most = before;
        QNetworkAccessManager network;
        APIRequest api(&network, service.baseUrl());
        api.setAccessToken(serviceToken);
        std::optional<tl::expected<std::shared_ptr<IdentifiableSearchResponse>, APIError>> found;
        api.searchResumes(structuredQuery(QStringLiteral(" jsonCVData::gender = '\"Femenino\"'")),
                          [&](auto r) { found = std::move(r); });
        QVERIFY(waitFor(
            [&] {
                most = std::max(most, anonymousMiB());
                return found.has_value();
            },
            60000));
        QVERIFY(*found);
        const auto& result = (**found)->result;
        QCOMPARE(result.size(), 2000);
        for (int i = 0; i < 2000; i += 333) {
            // Turns the position in the answer into the number of the stored row. The women are
            // rows 1, 2, 4, 5, 7, 8 and so on, two in each group of three: position 0 is row 1,
            // position 333 is 166 * 3 + 1 + 1 = 500, and position 1998 is row 2998.
            const int n = i / 2 * 3 + 1 + i % 2;
            QCOMPARE(result.at(i)->email, QStringLiteral("l%1@x.es").arg(n));
            QCOMPARE(result.at(i)->summarizedText.size(), 40000);
        }
        // 80 MB of JSON; a reply made whole would take that much and more.
        const qint64 grown = most - before;
        if (memoryIsMeasurable)
            QVERIFY2(grown < 30, qPrintable(QStringLiteral("%1 MiB more").arg(grown)));
    }

    void unreadRepliesStopTheReading()
    {
        ServiceProcess service(newDatabase());
        QVERIFY(service.start());
        for (int i = 0; i < 10; ++i) {
            DBRecord record =
                sampleRecord(QStringLiteral("p%1@x.es").arg(i), QStringLiteral("Femenino"), {}, {});
            record.summarizedText = QString(5000, u'r');
            QCOMPARE(
                rawRequest(service.baseUrl(), "POST", QStringLiteral("/curriculums"), record.toJsonBytes())
                    .status,
                201);
        }
        // The ten résumés are stored before this is measured, so that the growth found below comes
        // from the unread replies and not from the inserts.
        const qint64 before = processMemoryKiB(service.process().processId(), "VmRSS") / 1024;
        // 2000 list requests (50 kB each to answer) sent at once by a client that reads nothing.
        QTcpSocket client;
        // Without a limit, a QTcpSocket takes in whatever arrives while the event loop runs, even
        // if nobody calls readAll(). With 4096 bytes it stops taking data from the system, whose
        // buffers then fill up and hold the service back.
        client.setReadBufferSize(4096);
        client.connectToHost(QUrl(service.baseUrl()).host(), quint16(QUrl(service.baseUrl()).port()));
        QVERIFY(client.waitForConnected(5000));
        constexpr int requests = 2000;
        QByteArray pipelined;
        for (int i = 0; i < requests; ++i)
            pipelined += "GET /curriculums HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer "
                         "records-test-token-0123456789\r\n\r\n";
        client.write(pipelined);
        // The wait runs the event loop, which also sends the requests that write() has queued.
        // Afterwards the service's log tells how many lists it has finished, without the client
        // reading anything.
        QTest::qWait(1500);
        const int answered = service.outputLines().filter(QStringLiteral("GET /curriculums 200")).size();
        // The kernel's socket buffers take some (about a hundred replies on loopback); an
        // unthrottled service answers all of them.
        QVERIFY2(answered < requests / 5, qPrintable(QString::number(answered)));
        const qint64 grown = processMemoryKiB(service.process().processId(), "VmRSS") / 1024 - before;
        if (memoryIsMeasurable)
            QVERIFY2(grown < 40, qPrintable(QStringLiteral("%1 MiB more").arg(grown)));

        // Once the client reads, every reply comes, in order.
        client.setReadBufferSize(0);
        qint64 replies = 0;
        QByteArray tail;
        QVERIFY(waitFor(
            [&] {
                tail += client.readAll();
                replies += tail.count("HTTP/1.1 200 ");
                tail = tail.right(16);
                return replies == requests;
            },
            30000));
    }

    void refusedStatementsChangeNothing()
    {
        ServiceProcess service(newDatabase());
        QVERIFY(service.start());
        APIRequest api(&m_network, service.baseUrl());
        api.setAccessToken(serviceToken);
        // The stored résumé has a PDF, so that both the row and its file can be checked once the
        // statements have been refused.
        QVERIFY(
            insert(api, {QStringLiteral("a@x.com"), QStringLiteral("Femenino"), {}, {}, QByteArray("%PDF")}));
        // Writes to the data, a change of schema, another database file, a setting, a second
        // statement behind a harmless one, a function that loads code, and two tables other than
        // curriculums. What remains allowed is a single reading statement on the résumés.
        const QStringList statements = {
            QStringLiteral("DROP TABLE curriculums"),
            QStringLiteral("INSERT INTO curriculums (email) VALUES ('b@x.com')"),
            QStringLiteral("UPDATE curriculums SET name = 'x'"),
            QStringLiteral("DELETE FROM curriculums"),
            QStringLiteral("ATTACH DATABASE 'other.db' AS other"),
            QStringLiteral("PRAGMA journal_mode=DELETE"),
            QStringLiteral("select name from curriculums; DELETE FROM curriculums"),
            QStringLiteral("select load_extension('x')"),
            QStringLiteral("select * from curriculumFiles"),
            QStringLiteral("select * from sqlite_master"),
        };
        for (const QString& sql : statements) {
            const RawReply reply =
                rawRequest(service.baseUrl(), "POST", QStringLiteral("/curriculums/search"),
                           QJsonDocument(QJsonObject{{QStringLiteral("sql"), sql}}).toJson());
            QVERIFY2(reply.status == 400, qPrintable(sql));
            QVERIFY2(!reply.json().object().value(u"error").toString().isEmpty(), qPrintable(sql));
        }
        // One row left rules out the DROP, the INSERT and the DELETE, the unchanged name rules out
        // the UPDATE, and the PDF shows that the file table was not touched either.
        const auto rows = list(api);
        QCOMPARE(rows->size(), 1);
        QCOMPARE(rows->first()->name(),
                 representation({QStringLiteral("a@x.com"), QStringLiteral("Femenino"), {}, {}, {}}, nullptr)
                     ->name());
        QCOMPARE(*pdf(api, QStringLiteral("a@x.com")), std::optional<QByteArray>(QByteArray("%PDF")));
    }

    void modelChangeReembeds()
    {
        FakeOllama ollama;
        QVERIFY(ollama.listen());
        const QString db = newDatabase();
        const QList<Candidate> candidates = {
            {QStringLiteral("a@x.com"), QStringLiteral("Femenino"), {QStringLiteral("Qt")}, {}, {}},
            {QStringLiteral("b@x.com"), QStringLiteral("Masculino"), {QStringLiteral("SQL")}, {}, {}},
            {QStringLiteral("c@x.com"), QStringLiteral("Femenino"), {QStringLiteral("C++")}, {}, {}},
        };
        {
            // The inner block ends the first service before the second one opens the same file. It
            // has to have embedded everything by then, or the counts by model below would not be
            // clear.
            ServiceProcess service(db);
            QVERIFY(service.start({QStringLiteral("--ollama-url"), ollama.baseUrl(),
                                   QStringLiteral("--embedding-model"), QStringLiteral("m1")}));
            APIRequest api(&m_network, service.baseUrl());
            api.setAccessToken(serviceToken);
            for (const Candidate& c : candidates)
                QVERIFY(insert(api, c));
            QVERIFY(waitUntilEmbedded(api, 3));
            QCOMPARE(service.terminate(), 0);
        }
        // Exactly one request for each résumé. The searches made while waiting bring their vectors
        // along, so they add nothing to this count.
        QCOMPARE(ollama.modelsAsked().count(QStringLiteral("m1")), 3);

        ServiceProcess service(db);
        QVERIFY(service.start({QStringLiteral("--ollama-url"), ollama.baseUrl(),
                               QStringLiteral("--embedding-model"), QStringLiteral("m2")}));
        APIRequest api(&m_network, service.baseUrl());
        api.setAccessToken(serviceToken);
        // Nothing is inserted or changed here, so these three requests come from the second
        // service noticing that the stored vectors belong to another model. They show that the
        // vectors were asked for, not yet that they are stored, which is why the searches below
        // are polled as well.
        QVERIFY(waitFor([&] { return ollama.modelsAsked().count(QStringLiteral("m2")) == 3; }));
        // Once the new vectors are in, a query of the new model finds its résumé first.
        for (const Candidate& c : candidates) {
            const std::vector<float> query = fakeEmbedding(QStringLiteral("m2"), textOf(c));
            QVERIFY(waitFor([&] {
                const auto r = search(api, semanticQuery(query));
                return r && !(*r)->result.isEmpty() && (*r)->result.first()->email == c.email &&
                       (*r)->result.first()->score > 99.99f;
            }));
        }
    }

    void ollamaAwayAtInsertAndBackLater()
    {
        FakeOllama ollama;
        QVERIFY(ollama.listen());
        ollama.setDown(true);
        ServiceProcess service(newDatabase());
        QVERIFY(service.start({QStringLiteral("--ollama-url"), ollama.baseUrl(),
                               QStringLiteral("--embedding-model"), QStringLiteral("m1")}));
        APIRequest api(&m_network, service.baseUrl());
        api.setAccessToken(serviceToken);
        const Candidate c{QStringLiteral("a@x.com"), QStringLiteral("Femenino"), {}, {}, {}};
        QVERIFY(insert(api, c)); // stored although no vector could be made
        // Waits until the service has tried and failed once. If the server came back before the
        // first attempt, that attempt would succeed and the repeated one would never be tested.
        QVERIFY(waitFor([&] { return ollama.embedRequests() >= 1; }));
        const std::vector<float> query = fakeEmbedding(QStringLiteral("m1"), textOf(c));
        const auto before = search(api, semanticQuery(query));
        QVERIFY(before);
        QCOMPARE((*before)->result.size(), 0); // no vector, no score, no row
        // A structured search does not use the vector, so the résumé can already be found this way
        // while it waits for one.
        QCOMPARE((*search(api, structuredQuery()))->result.size(), 1);

        // The résumé is not sent again: the service has to come back to it by itself. The wait is
        // longer than usual to leave room for the pause before the next attempt.
        ollama.setDown(false);
        QVERIFY(waitFor(
            [&] {
                const auto r = search(api, semanticQuery(query));
                return r && (*r)->result.size() == 1;
            },
            15000));
        QVERIFY(service.outputLines().filter(QStringLiteral("Cannot embed résumés")).size() >= 1);
    }

    // While the embedding server is away the backlog grows, and every search reply says
    // how large it is; once the server is back it is filled in batches.
    void searchRepliesCountTheBacklogThatFillsInBatches()
    {
        FakeOllama ollama;
        QVERIFY(ollama.listen());
        ollama.setDown(true);
        ServiceProcess service(newDatabase());
        QVERIFY(service.start({QStringLiteral("--ollama-url"), ollama.baseUrl(),
                               QStringLiteral("--embedding-model"), QStringLiteral("m1")}));
        APIRequest api(&m_network, service.baseUrl());
        api.setAccessToken(serviceToken);
        constexpr int stored = 70;
        for (int i = 0; i < stored; ++i) {
            const Candidate c{QStringLiteral("c%1@x.com").arg(i),
                              QStringLiteral("Femenino"),
                              {QStringLiteral("Skill %1").arg(i % 7)},
                              {},
                              std::nullopt};
            QVERIFY(insert(api, c));
        }
        const auto structured = search(api, structuredQuery());
        QVERIFY(structured);
        QCOMPARE((*structured)->result.size(), stored);
        QCOMPARE((*structured)->pendingVectors, std::optional<qint64>(stored));
        const std::vector<float> query = fakeEmbedding(QStringLiteral("m1"), QStringLiteral("x"));
        const auto semantic = search(api, semanticQuery(query));
        QVERIFY(semantic);
        QCOMPARE((*semantic)->result.size(), 0);
        QCOMPARE((*semantic)->pendingVectors, std::optional<qint64>(stored));

        // The header sits beside a body that is as it always was.
        QNetworkRequest raw(QUrl(service.baseUrl() + QStringLiteral("/curriculums/search")));
        raw.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        raw.setRawHeader("Authorization", QByteArray("Bearer ") + serviceToken);
        QNetworkReply* reply = m_network.post(
            raw, QJsonDocument(QJsonObject{{QStringLiteral("sql"),
                                            structuredQuery(QStringLiteral(" email = 'c3@x.com'"))}})
                     .toJson(QJsonDocument::Compact));
        QVERIFY(waitFor([&] { return reply->isFinished(); }));
        QCOMPARE(reply->rawHeader("X-Quenda-Pending-Vectors"), QByteArray::number(stored));
        const QJsonObject body = QJsonDocument::fromJson(reply->readAll()).object();
        QCOMPARE(body.keys(), (QStringList{QStringLiteral("result"), QStringLiteral("sql")}));
        QCOMPARE(body.value(QStringLiteral("result")).toArray().size(), 1);
        reply->deleteLater();

        // Back; the next résumé stored wakes the worker out of its wait.
        const int refusedBefore = ollama.embedRequests();
        ollama.setDown(false);
        QVERIFY(insert(
            api, Candidate{QStringLiteral("c70@x.com"), QStringLiteral("Femenino"), {}, {}, std::nullopt}));
        QVERIFY(waitFor(
            [&] {
                const auto r = search(api, structuredQuery());
                return r && (*r)->pendingVectors == std::optional<qint64>(0);
            },
            15000));
        QVERIFY(waitUntilEmbedded(api, stored + 1));
        // 71 résumés in batches of at most 32: a few requests, not seventy-one.
        const QList<int> texts = ollama.inputsPerRequest().mid(refusedBefore);
        QCOMPARE(std::accumulate(texts.begin(), texts.end(), 0), stored + 1);
        QVERIFY2(texts.size() <= 5, qPrintable(QString::number(texts.size())));
        QVERIFY(*std::max_element(texts.begin(), texts.end()) <= 32);

        // A new résumé counts as waiting until its vector is in.
        ollama.setDown(true);
        QVERIFY(insert(
            api, Candidate{QStringLiteral("late@x.com"), QStringLiteral("Masculino"), {}, {}, std::nullopt}));
        QCOMPARE((*search(api, structuredQuery()))->pendingVectors, std::optional<qint64>(1));
    }

    void restartKeepsAcknowledgedWrites()
    {
        const QString db = newDatabase();
        QStringList kept;
        {
            ServiceProcess service(db);
            QVERIFY(service.start());
            APIRequest api(&m_network, service.baseUrl());
            api.setAccessToken(serviceToken);
            for (int i = 0; i < 12; ++i) {
                const QString email = QStringLiteral("c%1@x.com").arg(i);
                // Each PDF carries its number, so "%PDF-11" at the end can belong to c11 and to no
                // other résumé.
                QVERIFY(insert(api, {email,
                                     QStringLiteral("Femenino"),
                                     {},
                                     {},
                                     QByteArray("%PDF-") + QByteArray::number(i)}));
                kept.append(email);
            }
            for (const QString& email : {QStringLiteral("c3@x.com"), QStringLiteral("c7@x.com")}) {
                // Deleted by a raw request because its status is the service's own confirmation;
                // the client would just print a line. The body repeats the address as a JSON
                // string, hence the added quotation marks.
                const RawReply removed =
                    rawRequest(service.baseUrl(), "DELETE", QStringLiteral("/curriculums/") + email,
                               QByteArray("\"") + email.toUtf8() + "\"");
                QCOMPARE(removed.status, 204);
                kept.removeOne(email);
            }
            service.kill(); // no chance to close anything
        }
        ServiceProcess service(db);
        QVERIFY(service.start());
        APIRequest api(&m_network, service.baseUrl());
        api.setAccessToken(serviceToken);
        const auto rows = list(api);
        QVERIFY(rows);
        QStringList emails;
        for (const DBRecordPtr& r : *rows)
            emails.append(r->email());
        // Ten addresses, c0 to c11 without c3 and c7, in the order they were stored. A lost
        // insert, a deletion that came back or a changed order would each show here.
        QCOMPARE(emails, kept);
        QCOMPARE(*pdf(api, QStringLiteral("c11@x.com")), std::optional<QByteArray>(QByteArray("%PDF-11")));
    }

    void stopsWhenTold()
    {
        // SIGTERM: a clean exit that closes the database (its write-ahead log folded in).
        const QString db = newDatabase();
        {
            ServiceProcess service(db);
            QVERIFY(service.start());
            APIRequest api(&m_network, service.baseUrl());
            api.setAccessToken(serviceToken);
            QVERIFY(insert(api, {QStringLiteral("a@x.com"), QStringLiteral("Femenino"), {}, {}, {}}));
            QCOMPARE(service.terminate(), 0);
            // SQLite removes the -wal file when the last connection closes properly. A file left
            // behind would mean that the process ended without closing the database.
            QVERIFY(!QFile::exists(db + QStringLiteral("-wal")));
        }
        // The end of standard input.
        {
            ServiceProcess service(db);
            QVERIFY(service.start()); // always with --exit-on-stdin-eof
            // Closing the writing end is what the service sees as the end of its input. No signal
            // is sent, so the exit can have no other cause.
            service.process().closeWriteChannel();
            QVERIFY(service.process().waitForFinished(5000));
            // A crash is told apart here, since the exit code means nothing for a process that did
            // not end normally.
            QCOMPARE(service.process().exitStatus(), QProcess::NormalExit);
            QCOMPARE(service.process().exitCode(), 0);
        }
        // The end of the process it was started for.
        {
            // A process that does nothing takes the part of the program that started the service.
            // It would run for 30 s, much longer than needed, so that it ends when the test kills
            // it.
            QProcess parent;
            parent.start(QStringLiteral("sleep"), {QStringLiteral("30")});
            QVERIFY(parent.waitForStarted());
            ServiceProcess service(db);
            QVERIFY(service.start({QStringLiteral("--parent-pid"), QString::number(parent.processId())}));
            parent.kill();
            // Collects the killed process. Until that is done its process id stays in use, and to
            // somebody watching the id it could look as if it were still there.
            parent.waitForFinished();
            QVERIFY(service.process().waitForFinished(5000));
            QCOMPARE(service.process().exitCode(), 0);
        }
    }

    void callersWithoutTheTokenGetNothing_data()
    {
        QTest::addColumn<QByteArray>("authorization");
        QTest::newRow("no token") << QByteArray();
        QTest::newRow("wrong token") << bearer("someone-elses-token-42");
        // The right token under the wrong scheme must be refused as well: the service has to read
        // the whole header and not just look for the token in it.
        QTest::newRow("the token in another scheme") << QByteArray("Basic ") + serviceToken;
    }

    void callersWithoutTheTokenGetNothing()
    {
        QFETCH(QByteArray, authorization);
        ServiceProcess service(newDatabase());
        QVERIFY(service.start());
        DBRecord stored = sampleRecord(QStringLiteral("a@x.com"), QStringLiteral("Femenino"), {}, {});
        stored.file = QByteArray("%PDF-1.4 secret");
        QCOMPARE(rawRequest(service.baseUrl(), "POST", QStringLiteral("/curriculums"), stored.toJsonBytes())
                     .status,
                 201);

        // Every call, known or not, is turned away before it is looked at.
        const QList<RawCall> calls = {
            {"GET", QStringLiteral("/curriculums"), {}},
            {"GET", QStringLiteral("/curriculums/a@x.com/file"), {}},
            {"POST", QStringLiteral("/curriculums"),
             sampleRecord(QStringLiteral("b@x.com"), QStringLiteral("Masculino"), {}, {}).toJsonBytes()},
            {"DELETE", QStringLiteral("/curriculums/a@x.com"), "\"a@x.com\""},
            {"POST", QStringLiteral("/curriculums/search"), R"({"sql":"select email from curriculums"})"},
            {"GET", QStringLiteral("/elsewhere"), {}},
            {"PUT", QStringLiteral("/curriculums"), {}},
        };
        // Sent together because refusals that follow one another are held back longer each time,
        // as refusalsSlowDownWithoutStoppingTheService() measures. The replies are matched with
        // the calls by index.
        const QList<RawReply> replies = rawRequestsAtOnce(service.baseUrl(), calls, authorization);
        for (qsizetype i = 0; i < calls.size(); ++i) {
            const RawReply& r = replies[i];
            const QByteArray what = calls[i].method + ' ' + calls[i].path.toUtf8();
            QVERIFY2(r.status == 401, what.constData());
            QVERIFY2(r.wwwAuthenticate.startsWith("Bearer"), what.constData());
            QVERIFY2(!r.json().object().value(u"error").toString().isEmpty(), what.constData());
            QVERIFY2(!r.body.contains("a@x.com") && !r.body.contains("Candidata"), r.body.constData());
        }

        // Nothing was written: the one résumé is there, with its PDF, and no other.
        const RawReply list = rawRequest(service.baseUrl(), "GET", QStringLiteral("/curriculums"));
        QCOMPARE(list.status, 200);
        const QJsonArray rows = list.json().object().value(u"response").toArray();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().toObject().value(u"email").toString(), QStringLiteral("a@x.com"));
        QCOMPARE(rawRequest(service.baseUrl(), "GET", QStringLiteral("/curriculums/a@x.com/file")).status,
                 200);
        // The refusals are in the log, the token never.
        QCOMPARE(service.terminate(), 0);
        const QStringList lines = service.outputLines();
        // One refusal for each call and no more: the requests this test makes with the token are
        // logged with other statuses. The service is stopped first so that the output is complete.
        QVERIFY2(lines.filter(QRegularExpression(QStringLiteral(" 401 \\d+ ms$"))).size() == calls.size(),
                 qPrintable(lines.join(u'\n')));
        const QString everything =
            lines.join(u'\n') + QString::fromUtf8(service.process().readAllStandardError());
        QVERIFY(!everything.contains(QLatin1String(serviceToken)));
    }

    void tokenFileAndRotation()
    {
        const QString tokens = m_dir.filePath(QStringLiteral("tokens%1").arg(++m_n));
        // Two tokens on lines of their own after a comment line. Both have to work at once, which
        // is what lets clients move to the new one a few at a time.
        QVERIFY(writeFile(
            tokens,
            "# new first, old until every Quenda has moved\nnew-team-token-2027\nold-team-token-2026\n",
            ownerOnly));
        const QString db = newDatabase();
        auto status = [](const ServiceProcess& service, const QByteArray& token) {
            return rawRequest(service.baseUrl(), "GET", QStringLiteral("/curriculums"), {}, bearer(token))
                .status;
        };
        {
            ServiceProcess service(db);
            // Takes away the token the service would otherwise get from its environment, so that
            // the file is the sole source. That is why serviceToken is refused in this run and
            // accepted in the next one.
            service.setEnvironmentToken({});
            QVERIFY(service.start({QStringLiteral("--token-file"), tokens}));
            QCOMPARE(status(service, "new-team-token-2027"), 200);
            QCOMPARE(status(service, "old-team-token-2026"), 200);
            QCOMPARE(status(service, serviceToken), 401);
            QCOMPARE(status(service, {}), 401);
            QCOMPARE(service.terminate(), 0);
        }
        // The old one taken out; the environment's token counts as well.
        QVERIFY(writeFile(tokens, "new-team-token-2027\n", ownerOnly));
        ServiceProcess service(db);
        QVERIFY(service.start({QStringLiteral("--token-file"), tokens}));
        QCOMPARE(status(service, "old-team-token-2026"), 401);
        QCOMPARE(status(service, "new-team-token-2027"), 200);
        QCOMPARE(status(service, serviceToken), 200);
    }

    void refusedStarts_data()
    {
        QTest::addColumn<QStringList>("arguments"); // TOKENS and CERT stand for files made here
        QTest::addColumn<QByteArray>("tokenFile");
        QTest::addColumn<int>("tokenFileMode");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        // TOKENS and CERT are replaced by real paths in refusedStarts(). A row with an empty token
        // file has none written, and its mode of 0 is then not used. Exit code 2 is for options
        // that do not fit together or cannot be read, 1 for a start that fails on what the options
        // refer to.
        const QStringList withFile{QStringLiteral("--token-file"), QStringLiteral("TOKENS")};
        const QByteArray good("team-token-0123456789\n");
        QTest::newRow("token file readable by others") << withFile << good << 0644 << 1 << "chmod 600";
        QTest::newRow("token file readable by its group") << withFile << good << 0640 << 1 << "mode 0640";
        QTest::newRow("token file writable by its group") << withFile << good << 0620 << 1 << "chmod 600";
        QTest::newRow("a weak token") << withFile << QByteArray("team-token-0123456789\nhunter2\n") << 0600
                                      << 1 << "line 2: a token needs at least 16 characters";
        QTest::newRow("no token file")
            << QStringList{QStringLiteral("--token-file"), QStringLiteral("/nonexistent/t")} << QByteArray()
            << 0 << 1 << "cannot read the token file";
        QTest::newRow("any address, no token")
            << QStringList{QStringLiteral("--listen"), QStringLiteral("0.0.0.0:0")} << QByteArray() << 0 << 1
            << "0.0.0.0 is not a loopback address and no access token is set";
        QTest::newRow("certificate without key")
            << QStringList{QStringLiteral("--tls-cert"), QStringLiteral("CERT")} << QByteArray() << 0 << 2
            << "--tls-cert and --tls-key go together";
        // The certificate is a proper PEM file but contains no private key, so it is the content
        // that has to be noticed and not a missing file.
        QTest::newRow("key that is no key")
            << QStringList{QStringLiteral("--tls-cert"), QStringLiteral("CERT"), QStringLiteral("--tls-key"),
                           QStringLiteral("CERT")}
            << QByteArray() << 0 << 1 << "holds no unencrypted PEM private key";
    }

    void refusedStarts()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, tokenFile);
        QFETCH(int, tokenFileMode);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString tokens = dir.filePath(QStringLiteral("tokens"));
        if (!tokenFile.isEmpty()) {
            QVERIFY(writeFile(tokens, tokenFile, ownerOnly));
            QVERIFY(::chmod(QFile::encodeName(tokens).constData(), mode_t(tokenFileMode)) == 0);
        }
        QString certificate, key;
        if (arguments.contains(QStringLiteral("CERT")))
            QVERIFY(makeCertificate(dir.path(), &certificate, &key));
        arguments.replaceInStrings(QStringLiteral("TOKENS"), tokens);
        arguments.replaceInStrings(QStringLiteral("CERT"), certificate);
        const QString db = dir.filePath(QStringLiteral("records.sqlite3"));

        QProcess service;
        service.setProcessEnvironment(environmentWithoutProgramVariables());
        service.start(ServiceProcess::binary(),
                      QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                                  QStringLiteral("--db"), db} +
                          arguments);
        QVERIFY(service.waitForFinished(10000));
        const QString error = QString::fromUtf8(service.readAllStandardError());
        QCOMPARE(service.exitCode(), exitCode);
        QVERIFY2(error.contains(message), qPrintable(error));
        QVERIFY2(!error.contains(u"hunter2") && !error.contains(u"team-token"), qPrintable(error));
        QVERIFY(service.readAllStandardOutput().isEmpty());
        QVERIFY(!QFile::exists(db));
    }

    void otherAddressesOnlyWithATokenOrOnPurpose_data()
    {
        QTest::addColumn<QByteArray>("token");
        QTest::newRow("with a token") << QByteArray(serviceToken);
        QTest::newRow("--allow-unauthenticated") << QByteArray();
    }

    void otherAddressesOnlyWithATokenOrOnPurpose()
    {
        QFETCH(QByteArray, token);
        ServiceProcess service(newDatabase());
        service.setEnvironmentToken(token);
        QStringList arguments{QStringLiteral("--listen"), QStringLiteral("0.0.0.0:0")};
        if (token.isEmpty())
            arguments << QStringLiteral("--allow-unauthenticated");
        QVERIFY(service.start(arguments));
        QVERIFY(service.baseUrl().startsWith(u"http://0.0.0.0:"));
        const QString url =
            QStringLiteral("http://127.0.0.1:") + QString::number(QUrl(service.baseUrl()).port());
        // The service without a token answers anybody, the other one asks for it. The next request
        // carries a token in both cases, and the service that does not ask for one has to accept
        // it all the same.
        QCOMPARE(rawRequest(url, "GET", QStringLiteral("/curriculums"), {}, {}).status,
                 token.isEmpty() ? 200 : 401);
        QCOMPARE(rawRequest(url, "GET", QStringLiteral("/curriculums"), {}, bearer(serviceToken)).status,
                 200);
        if (token.isEmpty()) {
            QByteArray error;
            // The warning goes to standard error and may arrive in pieces, so it is collected
            // until the text is complete.
            QVERIFY(waitFor([&] {
                error += service.process().readAllStandardError();
                return error.contains("warning: no access token");
            }));
        }
    }

    void https()
    {
        QTemporaryDir dir;
        QString certificate, key;
        QVERIFY(makeCertificate(dir.path(), &certificate, &key));
        ServiceProcess service(newDatabase());
        QVERIFY(service.start({QStringLiteral("--tls-cert"), certificate, QStringLiteral("--tls-key"), key}));
        QVERIFY2(service.baseUrl().startsWith(u"https://127.0.0.1:"), qPrintable(service.baseUrl()));
        const Candidate ana{QStringLiteral("ana@x.com"), QStringLiteral("Femenino"), {}, {}, fixturePdf()};

        // A certificate nobody vouches for: the transport's reason, the usual lines.
        {
            // This block has its own manager and client, so that none of its failed connections
            // can be used again by the trusted calls below.
            QNetworkAccessManager network;
            APIRequest api(&network, service.baseUrl());
            api.setAccessToken(serviceToken);
            ConsoleCapture console;
            QCOMPARE(list(api).error(), APIError::responseProblem);
            QCOMPARE(insert(api, ana).error(), APIError::responseProblem);
            const QStringList lines = console.lines();
            // Both calls together print three lines. The first and the last are checked: each
            // names its call and carries the reason from the TLS layer, so that the cause can be
            // seen without a debugger.
            QVERIFY2(lines.size() == 3, qPrintable(lines.join(u'\n')));
            QVERIFY2(lines[0].startsWith(u"❌ Network Error: ") && lines[0].contains(u"SSL"),
                     qPrintable(lines[0]));
            QVERIFY2(lines[2].startsWith(u"❌ Network Error in insertResume: ") && lines[2].contains(u"SSL"),
                     qPrintable(lines[2]));
        }
        // Plain HTTP on the TLS port gets no answer.
        const QString plain =
            QStringLiteral("http://127.0.0.1:") + QString::number(QUrl(service.baseUrl()).port());
        // A status of 0 means that no HTTP reply came at all, not even an error page.
        QCOMPARE(rawRequest(plain, "GET", QStringLiteral("/curriculums")).status, 0);

        // Trusted as the system's store would trust a real one: every call works.
        const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
        QSslConfiguration trusting = before;
        trusting.addCaCertificates(certificate);
        QSslConfiguration::setDefaultConfiguration(trusting);
        auto restore = qScopeGuard([&before] { QSslConfiguration::setDefaultConfiguration(before); });
        QNetworkAccessManager network;
        APIRequest api(&network, service.baseUrl());
        api.setAccessToken(serviceToken);
        QVERIFY(insert(api, ana));
        QCOMPARE(list(api)->size(), 1);
        QCOMPARE(*pdf(api, ana.email), ana.pdf);
        QCOMPARE(emailsOf(*search(api, structuredQuery())), QStringList{ana.email});
        ConsoleCapture console;
        api.deleteResume(ana.email);
        QVERIFY(waitFor([&] { return !console.lines().isEmpty(); }));
        QCOMPARE(console.lines(), QStringList{QStringLiteral("Resume deleted successfully from database")});
        // An encrypted connection does not replace the token: a wrong one is still refused.
        QCOMPARE(rawRequest(service.baseUrl(), "GET", QStringLiteral("/curriculums"), {},
                            bearer("wrong-token-0123456789"))
                     .status,
                 401);
    }

    void refusalsSlowDownWithoutStoppingTheService()
    {
        ServiceProcess service(newDatabase());
        QVERIFY(service.start());
        // A recruiter's connection, shown the token before anyone guesses.
        QNetworkAccessManager holderNetwork;
        APIRequest holder(&holderNetwork, service.baseUrl());
        holder.setAccessToken(serviceToken);
        QVERIFY(list(holder));
        QList<qint64> took;
        QElapsedTimer clock;
        for (int i = 0; i < 5; ++i) {
            clock.start();
            QCOMPARE(rawRequest(service.baseUrl(), "GET", QStringLiteral("/curriculums"), {},
                                bearer("guess-number-" + QByteArray::number(1000 + i)))
                         .status,
                     401);
            took.append(clock.elapsed());
        }
        // At least 0, 0.1, 0.2, 0.4 and 0.8 s (timers may fire a little early).
        const QString took5 =
            QStringLiteral("%1 %2 %3 %4 %5").arg(took[0]).arg(took[1]).arg(took[2]).arg(took[3]).arg(took[4]);
        QVERIFY2(took[0] < 250, qPrintable(took5));
        for (int i = 1; i < 5; ++i)
            QVERIFY2(took[i] >= (100 << (i - 1)) * 95 / 100, qPrintable(took5));

        // While the next guess waits (1.6 s), the recruiter's connection is served at once.
        QNetworkAccessManager network;
        QNetworkRequest guess(QUrl(service.baseUrl() + QStringLiteral("/curriculums")));
        guess.setRawHeader("Authorization", bearer("guess-number-2000"));
        QNetworkReply* refused = network.get(guess);
        QTest::qWait(50);
        clock.start();
        QVERIFY(list(holder));
        QVERIFY2(clock.elapsed() < 1'000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!refused->isFinished());
        // A new connection from the same machine waits like a guess, then gets in.
        QNetworkAccessManager freshNetwork;
        APIRequest fresh(&freshNetwork, service.baseUrl());
        fresh.setAccessToken(serviceToken);
        QVERIFY(list(fresh));
        QVERIFY(waitFor([refused] { return refused->isFinished(); }));
        QCOMPARE(refused->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 401);
        delete refused;
    }

    // Callers without the token who start bodies of just under the limit and go on
    // sending: each is answered at its headers and closed (401, or 503 with a Retry-After
    // once a few heads from the machine wait their turns), nothing of the bodies is kept,
    // and a caller with the token is served meanwhile.
    void bodiesWithoutTheTokenAreNotRead()
    {
        ServiceProcess service(newDatabase());
        QVERIFY(service.start());
        const quint16 port = quint16(QUrl(service.baseUrl()).port());
        const auto anonymousMiB = [&service] {
            return processMemoryKiB(service.process().processId(), "RssAnon") / 1024;
        };
        const qint64 before = anonymousMiB();
        qint64 most = before;
        constexpr int callers = 40;
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        std::vector<QByteArray> answers(callers);
        std::vector<qint64> sent(callers, 0);
        for (int i = 0; i < callers; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QHostAddress::LocalHost, port);
            socket->write(
                "POST /curriculums HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n" +
                (i % 2 ? QByteArray("Authorization: Bearer wrong-token-0123456789\r\n") : QByteArray()) +
                "Content-Length: 33000000\r\n\r\n");
            sockets.push_back(std::move(socket));
        }
        const QByteArray piece(256 * 1024, 'a');
        QElapsedTimer clock;
        clock.start();
        const auto allAnswered = [&answers] {
            return std::all_of(answers.cbegin(), answers.cend(),
                               [](const QByteArray& a) { return a.contains("\r\n\r\n"); });
        };
        while (clock.elapsed() < 4'000 || (!allAnswered() && clock.elapsed() < 20'000)) {
            for (int i = 0; i < callers; ++i) {
                QTcpSocket& socket = *sockets[std::size_t(i)];
                answers[std::size_t(i)] += socket.readAll();
                if (socket.state() == QAbstractSocket::ConnectedState &&
                    socket.bytesToWrite() < piece.size() && sent[std::size_t(i)] < 32'000'000) {
                    socket.write(piece);
                    sent[std::size_t(i)] += piece.size();
                }
            }
            most = std::max(most, anonymousMiB());
            QTest::qWait(5);
        }
        qint64 total = 0;
        int checked = 0;
        for (int i = 0; i < callers; ++i) {
            total += sent[std::size_t(i)] - sockets[std::size_t(i)]->bytesToWrite();
            const QByteArray& answer = answers[std::size_t(i)];
            QVERIFY2(answer.startsWith("HTTP/1.1 401 ") ||
                         (answer.startsWith("HTTP/1.1 503 ") && answer.contains("\r\nRetry-After: ")),
                     answer.left(40).constData());
            checked += answer.startsWith("HTTP/1.1 401 ");
            QVERIFY(answers[std::size_t(i)].contains("Connection: close"));
            QVERIFY(sockets[std::size_t(i)]->state() != QAbstractSocket::ConnectedState);
        }
        APIRequest api(&m_network, service.baseUrl());
        api.setAccessToken(serviceToken);
        QVERIFY(list(api));
        QVERIFY(checked > 0);
        qInfo("%lld MiB sent by %d callers without the token (%d checked); the service grew by %lld MiB",
              total >> 20, callers, checked, most - before);
        if (memoryIsMeasurable)
            QVERIFY2(most - before < 40, qPrintable(QStringLiteral("%1 MiB more").arg(most - before)));
    }

    // Connections that only connect, or only begin a TLS handshake, do not keep a caller
    // with the token out; on the TLS port they are never written to in clear.
    void silentConnectionsLeaveRoomForTokenHolders_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::newRow("plain") << false;
        QTest::newRow("tls") << true;
    }

    void silentConnectionsLeaveRoomForTokenHolders()
    {
        constexpr int GuardedTcpServerHeldIdleMs = 5'000;
        QFETCH(bool, tls);
        QTemporaryDir dir;
        QString certificate, key;
        QStringList arguments;
        if (tls) {
            QVERIFY(makeCertificate(dir.path(), &certificate, &key));
            arguments =
                QStringList{QStringLiteral("--tls-cert"), certificate, QStringLiteral("--tls-key"), key};
        }
        ServiceProcess service(newDatabase());
        QVERIFY(service.start(arguments));
        const quint16 port = quint16(QUrl(service.baseUrl()).port());
        std::vector<std::unique_ptr<QTcpSocket>> silent;
        for (int i = 0; i < 600; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QHostAddress::LocalHost, port);
            silent.push_back(std::move(socket));
        }
        QVERIFY(waitFor([&] {
            return std::all_of(silent.begin(), silent.end(), [](const auto& socket) {
                return socket->state() != QAbstractSocket::ConnectingState &&
                       socket->state() != QAbstractSocket::HostLookupState;
            });
        }));
        if (tls) {
            // The start of a ClientHello, never finished.
            for (const auto& socket : silent)
                socket->write(QByteArray::fromHex("160301"));
        }
        QTest::qWait(300);

        const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
        auto restore = qScopeGuard([&before] { QSslConfiguration::setDefaultConfiguration(before); });
        if (tls) {
            QSslConfiguration trusting = before;
            trusting.addCaCertificates(certificate);
            QSslConfiguration::setDefaultConfiguration(trusting);
        }
        for (int round = 0; round < 3; ++round) {
            QNetworkAccessManager network;
            APIRequest api(&network, service.baseUrl());
            api.setAccessToken(serviceToken);
            QElapsedTimer clock;
            clock.start();
            QVERIFY(list(api));
            QVERIFY2(clock.elapsed() < 2'000, qPrintable(QString::number(clock.elapsed())));
        }
        // Held a few seconds at most, then closed: the service holds few descriptors again.
        const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(service.process().processId()));
        QVERIFY(waitFor(
            [&] { return descriptors.entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size() < 50; },
            GuardedTcpServerHeldIdleMs + 10'000));
        if (tls) {
            for (const auto& socket : silent)
                QCOMPARE(socket->readAll(), QByteArray());
        }
    }

    // A guesser that drops every connection it is not answered on at once, from ever new
    // loopback addresses, gets no more tokens checked than one that waits for its answers.
    void reconnectingGuessersAreSlowedDown()
    {
        ServiceProcess service(newDatabase());
        QVERIFY(service.start());
        const quint16 port = quint16(QUrl(service.baseUrl()).port());
        QElapsedTimer clock;
        clock.start();
        int attempts = 0;
        while (clock.elapsed() < 3'000) {
            QTcpSocket socket;
            if (attempts % 2 == 1)
                socket.bind(QHostAddress(
                    QStringLiteral("127.0.%1.%2").arg(attempts / 250 % 250).arg(1 + attempts % 250)));
            socket.connectToHost(QHostAddress::LocalHost, port);
            if (!socket.waitForConnected(1000))
                continue;
            socket.write("GET /curriculums HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer guess-" +
                         QByteArray::number(attempts) + "-0123456789abcdef\r\n\r\n");
            socket.waitForReadyRead(30);
            socket.abort();
            ++attempts;
        }
        QTest::qWait(200);
        const int checked = int(service.outputLines().filter(QStringLiteral("GET /curriculums 401")).size());
        qInfo("%d attempts in 3 s, %d tokens checked (%.1f a second)", attempts, checked, checked / 3.0);
        QVERIFY(attempts > 20);
        // 0, 0.1, 0.2, 0.4, 0.8 and 1.6 s before the checks: six at most in 3 s.
        QVERIFY2(checked <= 7, qPrintable(QString::number(checked)));
    }

    // A guesser that keeps many connections waiting at once, each with another token and
    // from another loopback address, gets no more tokens checked than one that guesses
    // one at a time: the waiting heads of an address take their turns.
    void parallelGuessersAreSlowedDown()
    {
        ServiceProcess service(newDatabase());
        QVERIFY(service.start());
        const quint16 port = quint16(QUrl(service.baseUrl()).port());
        constexpr int parallel = 60;
        constexpr int maxAttempts = 3'000;
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        int attempts = 0;
        const auto open = [&] {
            auto socket = std::make_unique<QTcpSocket>();
            socket->bind(QHostAddress(
                QStringLiteral("127.0.%1.%2").arg(attempts / 250 % 250).arg(1 + attempts % 250)));
            const QByteArray head = "GET /curriculums HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer guess-" +
                                    QByteArray::number(attempts) + "-0123456789abcdef\r\n\r\n";
            QTcpSocket* raw = socket.get();
            connect(raw, &QTcpSocket::connected, raw, [raw, head] { raw->write(head); });
            connect(raw, &QTcpSocket::readyRead, raw, [raw] { raw->readAll(); });
            socket->connectToHost(QHostAddress::LocalHost, port);
            ++attempts;
            return socket;
        };
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 3'000) {
            // Those answered or cut make way for new ones.
            for (auto& socket : sockets) {
                if (socket->state() == QAbstractSocket::UnconnectedState && attempts < maxAttempts)
                    socket = open();
            }
            while (int(sockets.size()) < parallel)
                sockets.push_back(open());
            QTest::qWait(10);
        }
        sockets.clear();
        QTest::qWait(200);
        const int checked = int(service.outputLines().filter(QStringLiteral("GET /curriculums 401")).size());
        qInfo("%d connections in 3 s, %d at a time, %d tokens checked", attempts, parallel, checked);
        // 0, 0.1, 0.2, 0.4, 0.8 and 1.6 s before the checks: six at most in 3 s.
        QVERIFY2(checked <= 7, qPrintable(QString::number(checked)));
    }

    void clientWithoutTheRightToken_data()
    {
        QTest::addColumn<QByteArray>("token");
        QTest::addColumn<QString>("refusedLine");
        QTest::newRow("wrong token") << QByteArray("someone-elses-token-42")
                                     << "❌ The records service refused the access token";
        QTest::newRow("no token") << QByteArray()
                                  << "❌ The records service asks for an access token and none is set "
                                     "(recordsServiceToken or QUENDA_RECORDS_TOKEN)";
    }

    void clientWithoutTheRightToken()
    {
        QFETCH(QByteArray, token);
        QFETCH(QString, refusedLine);
        ServiceProcess service(newDatabase());
        QVERIFY(service.start());
        // Two clients of one service: this one has the token and prepares and checks the data, the
        // other is the one under test. Both use the same manager, so the token has to belong to
        // the client and not to the connection.
        APIRequest owner(&m_network, service.baseUrl());
        owner.setAccessToken(serviceToken);
        const Candidate ana{
            QStringLiteral("ana@x.com"), QStringLiteral("Femenino"), {}, {}, QByteArray("%PDF")};
        QVERIFY(insert(owner, ana));

        APIRequest api(&m_network, service.baseUrl());
        api.setAccessToken(token);
        ConsoleCapture console;
        QCOMPARE(list(api).error(), APIError::responseProblem);
        // A refused call first prints its usual lines and then, as the last one, the line that
        // explains the token problem. The capture is cleared between calls so that first and last
        // refer to the call just made.
        QCOMPARE(console.lines().mid(0, 2),
                 (QStringList{QStringLiteral("ℹ️ HTTP Status Code: 401"),
                              QStringLiteral("❌ HTTP Error: Expected 200, got 401")}));
        QCOMPARE(console.lines().last(), refusedLine);
        console.clear();
        QCOMPARE(pdf(api, ana.email).error(), APIError::responseProblem);
        QCOMPARE(console.lines().first(), QStringLiteral("❌ HTTP Error loading PDF: Expected 200, got 401"));
        QCOMPARE(console.lines().last(), refusedLine);
        console.clear();
        const Candidate eva{QStringLiteral("eva@x.com"), QStringLiteral("Femenino"), {}, {}, {}};
        QCOMPARE(insert(api, eva).error(), APIError::responseProblem);
        QVERIFY(console.lines().contains(QStringLiteral("❌ Expected statusCode: 201, got 401")));
        QCOMPARE(console.lines().last(), refusedLine);
        console.clear();
        QCOMPARE(search(api, structuredQuery()).error(), APIError::responseProblem);
        // A search prints no line of its own when it fails, so here the explanation is all there
        // is.
        QCOMPARE(console.lines(), QStringList{refusedLine});
        console.clear();
        api.deleteResume(ana.email);
        // The two lines of a refused deletion may not appear together, so the wait is for both
        // before they are compared.
        QVERIFY(waitFor([&] { return console.lines().size() == 2; }));
        QCOMPARE(console.lines(),
                 (QStringList{QStringLiteral("Failure! Record could not be deleted"), refusedLine}));

        // None of it reached the data.
        const auto rows = list(owner);
        QCOMPARE(rows->size(), 1);
        QCOMPARE(rows->first()->email(), ana.email);
    }

    void commandLine()
    {
        QProcess help;
        help.start(ServiceProcess::binary(), {QStringLiteral("--help")});
        QVERIFY(help.waitForFinished(5000));
        QCOMPARE(help.exitCode(), 0);
        const QString text = QString::fromUtf8(help.readAllStandardOutput());
        for (const char* option :
             {"--listen", "--db", "--ollama-url", "--embedding-model", "--parent-pid", "--exit-on-stdin-eof",
              "--token-file", "--allow-unauthenticated", "--tls-cert", "--tls-key"})
            QVERIFY2(text.contains(QLatin1String(option)), option);

        QProcess bad;
        // "nowhere" has no port and cannot be read as an address, which is a mistake in the
        // command line and ends with code 2, as in refusedStarts().
        bad.start(ServiceProcess::binary(), {QStringLiteral("--listen"), QStringLiteral("nowhere"),
                                             QStringLiteral("--db"), newDatabase()});
        QVERIFY(bad.waitForFinished(5000));
        QCOMPARE(bad.exitCode(), 2);
        QVERIFY(bad.readAllStandardError().contains("--listen"));

        // A port already taken: a clear failure, not a silent exit.
        ServiceProcess first(newDatabase());
        QVERIFY(first.start());
        QProcess second;
        second.start(ServiceProcess::binary(),
                     {QStringLiteral("--listen"),
                      QStringLiteral("127.0.0.1:") + QString::number(QUrl(first.baseUrl()).port()),
                      QStringLiteral("--db"), newDatabase()});
        QVERIFY(second.waitForFinished(5000));
        QCOMPARE(second.exitCode(), 1);
        QVERIFY(second.readAllStandardError().contains("cannot listen"));

        // That failed start left no database behind.
        const QString untouched = newDatabase();
        QProcess third;
        third.start(ServiceProcess::binary(),
                    {QStringLiteral("--listen"),
                     QStringLiteral("127.0.0.1:") + QString::number(QUrl(first.baseUrl()).port()),
                     QStringLiteral("--db"), untouched});
        QVERIFY(third.waitForFinished(5000));
        QCOMPARE(third.exitCode(), 1);
        QVERIFY(!QFile::exists(untouched));

        // Another program's SQLite file is refused by name and left as it was.
        const QString foreign = m_dir.filePath(QStringLiteral("foreign.sqlite3"));
        {
            // The connection lives in this block so that the file is closed and complete before
            // its bytes are read for the comparison.
            auto db = SqliteConnection::open(foreign, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
            QVERIFY(db && db->exec("CREATE TABLE notes(text); INSERT INTO notes VALUES ('mine');"));
        }
        QFile file(foreign);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        QProcess refused;
        refused.start(ServiceProcess::binary(), {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                                                 QStringLiteral("--db"), foreign});
        QVERIFY(refused.waitForFinished(5000));
        QCOMPARE(refused.exitCode(), 1);
        const QByteArray why = refused.readAllStandardError();
        QVERIFY2(why.contains(foreign.toUtf8()) && why.contains("not a records database"), why.constData());
        // The same file is opened again after the refused start and compared byte for byte. Merely
        // switching it to write-ahead logging would change its header, and a -wal file beside it
        // would show that the program had begun to use it.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        QVERIFY(!QFile::exists(foreign + QStringLiteral("-wal")));
    }
};

// Makes an application without a graphical interface, which still has the event loop that the
// waits and the network need.
QTEST_GUILESS_MAIN(TestRecordsService)
#include "tst_recordsservice.moc"
