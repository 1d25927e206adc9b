// The real quenda-records program over HTTP on 127.0.0.1, driven through the records
// client the desktop program uses, with a fake Ollama server for the vectors.
#include "consolecapture.h"
#include "records/dbrecordrepresentation.h"
#include "records/identifiablequeryresult.h"
#include "records/identifiablesearchresponse.h"
#include "records_client/apirequest.h"
#include "servicetesting.h"
#include "sqlite/sqliteconnection.h"
#include "storage/embeddingtext.h"

#include <functional>
#include <memory>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>

using namespace servicetesting;

namespace {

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

QByteArray fixturePdf()
{
    QFile f(QStringLiteral(QUENDA_FIXTURES_DIR "/resumes/en-awesomecv-resume.pdf"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Candidate
{
    QString email;
    QString gender;
    QStringList techSkills;
    QStringList languages;
    std::optional<QByteArray> pdf;
};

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
    const DBRecord r = sampleRecord(c.email, c.gender, c.techSkills, c.languages);
    return embeddingText(r.profession, r.summarizedText, r.jsonCVData);
}

} // namespace

class TestRecordsService : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    int m_n = 0;
    QNetworkAccessManager m_network;

    QString newDatabase() { return m_dir.filePath(QStringLiteral("svc%1/records.sqlite3").arg(++m_n)); }

    tl::expected<DBRecord, APIError> insert(APIRequest& api, const Candidate& c)
    {
        std::optional<tl::expected<DBRecord, APIError>> result;
        api.insertResume(*representation(c, &api),
                         [&result](tl::expected<DBRecord, APIError> r) { result = r; });
        if (!waitFor([&] { return result.has_value(); }))
            return tl::unexpected(APIError::responseProblem);
        return *result;
    }

    tl::expected<QList<DBRecordPtr>, APIError> list(APIRequest& api)
    {
        std::optional<tl::expected<QList<DBRecordPtr>, APIError>> result;
        api.loadResumes([&result](tl::expected<QList<DBRecordPtr>, APIError> r) { result = r; });
        if (!waitFor([&] { return result.has_value(); }))
            return tl::unexpected(APIError::responseProblem);
        return *result;
    }

    tl::expected<std::optional<QByteArray>, APIError> pdf(APIRequest& api, const QString& email)
    {
        std::optional<tl::expected<std::optional<QByteArray>, APIError>> result;
        api.fetchPDF(email, [&result](tl::expected<std::optional<QByteArray>, APIError> r) { result = r; });
        if (!waitFor([&] { return result.has_value(); }))
            return tl::unexpected(APIError::responseProblem);
        return *result;
    }

    tl::expected<std::shared_ptr<IdentifiableSearchResponse>, APIError> search(APIRequest& api,
                                                                               const QString& sql)
    {
        std::optional<tl::expected<std::shared_ptr<IdentifiableSearchResponse>, APIError>> result;
        api.searchResumes(sql, [&result](auto r) { result = r; });
        if (!waitFor([&] { return result.has_value(); }))
            return tl::unexpected(APIError::responseProblem);
        return *result;
    }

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
    void contractCallByCall()
    {
        FakeOllama ollama;
        QVERIFY(ollama.listen());
        ServiceProcess service(newDatabase());
        QVERIFY(service.start({QStringLiteral("--ollama-url"), ollama.baseUrl(),
                               QStringLiteral("--embedding-model"), QStringLiteral("m1")}));
        APIRequest api(&m_network, service.baseUrl());
        ConsoleCapture console;

        QCOMPARE(list(api)->size(), 0);
        const Candidate ana{QStringLiteral("ana@x.com"),
                            QStringLiteral("Femenino"),
                            {QStringLiteral("Fotografía")},
                            {QStringLiteral("Inglés")},
                            fixturePdf()};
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
        QCOMPARE(*pdf(api, eva.email), std::optional<QByteArray>());
        QVERIFY(console.lines().contains(QStringLiteral("ℹ️ No PDF data for eva@x.com")));
        QCOMPARE(pdf(api, QStringLiteral("nobody@x.com")).error(), APIError::responseProblem);
        QVERIFY(console.lines().contains(QStringLiteral("❌ HTTP Error loading PDF: Expected 200, got 404")));

        // The same e-mail replaces the résumé: it goes to the end of the list, PDF gone.
        Candidate anaAgain = ana;
        anaAgain.techSkills = {QStringLiteral("Retoque")};
        anaAgain.pdf.reset();
        QVERIFY(insert(api, anaAgain));
        rows = list(api);
        QCOMPARE(rows->size(), 3);
        QCOMPARE(rows->at(2)->email(), ana.email);
        QCOMPARE(rows->at(2)->jsonCVData().techSkills, QStringList{QStringLiteral("Retoque")});
        QCOMPARE(*pdf(api, ana.email), std::optional<QByteArray>());

        console.clear();
        api.deleteResume(odd.email);
        QVERIFY(waitFor([&] { return !console.lines().isEmpty(); }));
        QCOMPARE(console.lines(), QStringList{QStringLiteral("Resume deleted successfully from database")});
        console.clear();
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
        QCOMPARE(wrong.allow, QByteArray("GET, POST"));
        QVERIFY(wrong.json().object().contains(u"error"));
        const RawReply bad =
            rawRequest(service.baseUrl(), "POST", QStringLiteral("/curriculums"), R"({"name":"x"})");
        QCOMPARE(bad.status, 400);
        QVERIFY(bad.json().object().value(u"error").toString().contains(u"profession"));
        QCOMPARE(list(api)->size(), 2);

        // A large upload that fits arrives whole, however many reads it takes.
        Candidate big{QStringLiteral("big@x.com"),
                      QStringLiteral("Femenino"),
                      {},
                      {},
                      QByteArray(2 * 1024 * 1024, 'p')};
        QVERIFY(insert(api, big));
        QCOMPARE(*pdf(api, big.email), big.pdf);
        api.deleteResume(big.email);
        QVERIFY(waitFor([&] { return list(api)->size() == 2; }));

        // Replies to requests sent back to back on one connection come in their order,
        // however long each takes.
        {
            QTcpSocket pipelined;
            pipelined.connectToHost(QUrl(service.baseUrl()).host(), quint16(QUrl(service.baseUrl()).port()));
            QVERIFY(pipelined.waitForConnected(5000));
            const QByteArray slowSql =
                R"({"sql":"select count(*) as score from curriculums a, curriculums b, curriculums c, curriculums d, curriculums e, curriculums f, curriculums g, curriculums h, curriculums i, curriculums j, curriculums k, curriculums l, curriculums m, curriculums n, curriculums o, curriculums p, curriculums q"})";
            pipelined.write("POST /curriculums/search HTTP/1.1\r\nHost: x\r\nContent-Type: "
                            "application/json\r\nContent-Length: " +
                            QByteArray::number(slowSql.size()) + "\r\n\r\n" + slowSql +
                            "GET /elsewhere HTTP/1.1\r\nHost: x\r\n\r\n");
            QByteArray replies;
            QVERIFY(waitFor([&] {
                replies += pipelined.readAll();
                return replies.count("HTTP/1.1 ") == 2 && replies.endsWith("}");
            }));
            QVERIFY2(replies.startsWith("HTTP/1.1 200 "), replies.constData());
            QVERIFY(replies.indexOf("HTTP/1.1 404 ") > replies.indexOf("\"score\""));
        }

        // An oversized upload is turned away at its headers.
        QTcpSocket socket;
        socket.connectToHost(QUrl(service.baseUrl()).host(), quint16(QUrl(service.baseUrl()).port()));
        QVERIFY(socket.waitForConnected(5000));
        socket.write("POST /curriculums HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                     "Content-Length: 40000000\r\n\r\n{\"name\":");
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
        QCOMPARE(refused.count("HTTP/1.1 "), 1);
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
        QVERIFY2(requests >= 18, qPrintable(lines.join(QLatin1Char('\n'))));
        QVERIFY(lines.contains(QStringLiteral("POST /curriculums 413 0 ms")));
        QVERIFY(lines.contains(QStringLiteral("POST /curriculums 400 0 ms")));
        static const QRegularExpression oddPath(
            QStringLiteral("^GET /curriculums/luis%20o/neil\\+cv@x.com/file 200 \\d+ ms$"));
        QVERIFY(!lines.filter(oddPath).isEmpty());
    }

    void searches()
    {
        FakeOllama ollama;
        QVERIFY(ollama.listen());
        ServiceProcess service(newDatabase());
        QVERIFY(service.start({QStringLiteral("--ollama-url"), ollama.baseUrl(),
                               QStringLiteral("--embedding-model"), QStringLiteral("m1")}));
        APIRequest api(&m_network, service.baseUrl());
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
        QVERIFY(structured);
        QCOMPARE(emailsOf(*structured), QStringList{QStringLiteral("f1@x.com")});
        QCOMPARE((*structured)->result.first()->score, 100.0f);
        QVERIFY((*structured)->sql.contains(u"JSON_ARRAY_CONTAINS_STRING"));
        const auto quoted =
            search(api, structuredQuery(QStringLiteral(
                            " JSON_ARRAY_CONTAINS_STRING(jsonCVData::techSkills,'O''Reilly')")));
        QCOMPARE(emailsOf(*quoted), QStringList{QStringLiteral("f3@x.com")});
        QCOMPARE((*search(api, structuredQuery()))->result.size(), candidates.size());

        // The semantic text: the query made from one résumé's own text finds it first.
        QVERIFY(waitUntilEmbedded(api, int(candidates.size())));
        const Candidate& target = candidates[4];
        const std::vector<float> query = fakeEmbedding(QStringLiteral("m1"), textOf(target));
        const auto semantic = search(api, semanticQuery(query));
        QVERIFY(semantic);
        QCOMPARE((*semantic)->result.size(), 5);
        QCOMPARE((*semantic)->result.first()->email, target.email);
        QVERIFY(qAbs((*semantic)->result.first()->score - 100.0f) < 0.01f);
        for (qsizetype i = 0; i < (*semantic)->result.size(); ++i) {
            const float score = (*semantic)->result[i]->score;
            QVERIFY(score >= 0.0f && score <= 100.0f);
            if (i > 0)
                QVERIFY(score <= (*semantic)->result[i - 1]->score);
        }
        const auto men = search(
            api, semanticQuery(query,
                               QStringLiteral(" jsonCVData::gender = '\"Masculino\"' AND "
                                              "JSON_ARRAY_CONTAINS_STRING(jsonCVData::languages,'Inglés')")));
        QVERIFY(men);
        const QStringList menFound = emailsOf(*men);
        QCOMPARE(QSet<QString>(menFound.begin(), menFound.end()),
                 (QSet<QString>{QStringLiteral("m1@x.com"), QStringLiteral("m2@x.com")}));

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
        const DBRecord record = sampleRecord(QStringLiteral("h@x.es"), QStringLiteral("Femenino"), {}, {});
        QCOMPARE(rawRequest(service.baseUrl(), "POST", QStringLiteral("/curriculums"), record.toJsonBytes())
                     .status,
                 201);
        QStringList columns;
        for (int i = 0; i < 30; ++i)
            columns << QStringLiteral("zeroblob(60000000) as c%1").arg(i);
        const QJsonObject request{
            {QStringLiteral("sql"), QStringLiteral("select %1 from curriculums").arg(columns.join(u','))}};
        const RawReply reply = rawRequest(service.baseUrl(), "POST", QStringLiteral("/curriculums/search"),
                                          QJsonDocument(request).toJson());
        QVERIFY2(reply.status == 400 || reply.status == 500, qPrintable(QString::number(reply.status)));
        QVERIFY(reply.json().object().contains(u"error"));
        if (memoryIsMeasurable)
            QVERIFY2(processMemoryKiB(service.process().processId(), "VmHWM") / 1024 < 1400,
                     qPrintable(QStringLiteral("%1 MiB").arg(
                         processMemoryKiB(service.process().processId(), "VmHWM") / 1024)));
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
        auto send = [&](QTcpSocket& socket, const QByteArray& request) {
            socket.connectToHost(host, port);
            QVERIFY(socket.waitForConnected(5000));
            socket.write(request);
        };
        // Sixty searches that each run until the time limit stops them.
        const QByteArray slowSql =
            R"({"sql":"select count(*) as score from curriculums a, curriculums b, curriculums c, curriculums d, curriculums e, curriculums f, curriculums g, curriculums h, curriculums i, curriculums j"})";
        const QByteArray search = "POST /curriculums/search HTTP/1.1\r\nHost: x\r\nContent-Type: "
                                  "application/json\r\nContent-Length: " +
                                  QByteArray::number(slowSql.size()) + "\r\n\r\n" + slowSql;
        std::vector<std::unique_ptr<QTcpSocket>> searches;
        for (int i = 0; i < 60; ++i) {
            searches.push_back(std::make_unique<QTcpSocket>());
            send(*searches.back(), search);
        }
        QTest::qWait(300); // the searches have started
        QTcpSocket listing;
        QElapsedTimer clock;
        clock.start();
        send(listing, "GET /curriculums HTTP/1.1\r\nHost: x\r\n\r\n");
        QByteArray listed;
        QVERIFY(waitFor([&] {
            listed += listing.readAll();
            return listed.contains("s11@x.es");
        }));
        QVERIFY(listed.startsWith("HTTP/1.1 200 "));
        // Timed by the service itself (its request line), so that a loaded test machine's
        // delays on the client's side do not count; waiting behind the searches took 5 s.
        static const QRegularExpression listLine(QStringLiteral("^GET /curriculums 200 (\\d+) ms$"));
        int served = -1;
        for (const QString& line : service.outputLines())
            if (const auto match = listLine.match(line); match.hasMatch())
                served = match.captured(1).toInt();
        QVERIFY2(served >= 0 && served < 1000,
                 qPrintable(QStringLiteral("%1 ms (%2 ms at the client)").arg(served).arg(clock.elapsed())));
        // Every search is answered, stopped at its limit.
        for (auto& socket : searches) {
            QByteArray answer;
            QVERIFY(waitFor(
                [&] {
                    answer += socket->readAll();
                    return answer.endsWith("}");
                },
                20000));
            QVERIFY2(answer.startsWith("HTTP/1.1 400 "), answer.left(200).constData());
        }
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
        const qint64 before = processMemoryKiB(service.process().processId(), "VmRSS") / 1024;
        // 2000 list requests (50 kB each to answer) sent at once by a client that reads nothing.
        QTcpSocket client;
        client.setReadBufferSize(4096);
        client.connectToHost(QUrl(service.baseUrl()).host(), quint16(QUrl(service.baseUrl()).port()));
        QVERIFY(client.waitForConnected(5000));
        constexpr int requests = 2000;
        QByteArray pipelined;
        for (int i = 0; i < requests; ++i)
            pipelined += "GET /curriculums HTTP/1.1\r\nHost: x\r\n\r\n";
        client.write(pipelined);
        QTest::qWait(1500);
        const int answered = service.outputLines().filter(QStringLiteral("GET /curriculums 200")).size();
        QVERIFY2(answered < 100, qPrintable(QString::number(answered)));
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
        QVERIFY(
            insert(api, {QStringLiteral("a@x.com"), QStringLiteral("Femenino"), {}, {}, QByteArray("%PDF")}));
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
            ServiceProcess service(db);
            QVERIFY(service.start({QStringLiteral("--ollama-url"), ollama.baseUrl(),
                                   QStringLiteral("--embedding-model"), QStringLiteral("m1")}));
            APIRequest api(&m_network, service.baseUrl());
            for (const Candidate& c : candidates)
                QVERIFY(insert(api, c));
            QVERIFY(waitUntilEmbedded(api, 3));
            QCOMPARE(service.terminate(), 0);
        }
        QCOMPARE(ollama.modelsAsked().count(QStringLiteral("m1")), 3);

        ServiceProcess service(db);
        QVERIFY(service.start({QStringLiteral("--ollama-url"), ollama.baseUrl(),
                               QStringLiteral("--embedding-model"), QStringLiteral("m2")}));
        APIRequest api(&m_network, service.baseUrl());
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
        const Candidate c{QStringLiteral("a@x.com"), QStringLiteral("Femenino"), {}, {}, {}};
        QVERIFY(insert(api, c)); // stored although no vector could be made
        QVERIFY(waitFor([&] { return ollama.embedRequests() >= 1; }));
        const std::vector<float> query = fakeEmbedding(QStringLiteral("m1"), textOf(c));
        const auto before = search(api, semanticQuery(query));
        QVERIFY(before);
        QCOMPARE((*before)->result.size(), 0); // no vector, no score, no row
        QCOMPARE((*search(api, structuredQuery()))->result.size(), 1);

        ollama.setDown(false);
        QVERIFY(waitFor(
            [&] {
                const auto r = search(api, semanticQuery(query));
                return r && (*r)->result.size() == 1;
            },
            15000));
        QVERIFY(service.outputLines().filter(QStringLiteral("Cannot embed résumés")).size() >= 1);
    }

    void restartKeepsAcknowledgedWrites()
    {
        const QString db = newDatabase();
        QStringList kept;
        {
            ServiceProcess service(db);
            QVERIFY(service.start());
            APIRequest api(&m_network, service.baseUrl());
            for (int i = 0; i < 12; ++i) {
                const QString email = QStringLiteral("c%1@x.com").arg(i);
                QVERIFY(insert(api, {email,
                                     QStringLiteral("Femenino"),
                                     {},
                                     {},
                                     QByteArray("%PDF-") + QByteArray::number(i)}));
                kept.append(email);
            }
            for (const QString& email : {QStringLiteral("c3@x.com"), QStringLiteral("c7@x.com")}) {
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
        const auto rows = list(api);
        QVERIFY(rows);
        QStringList emails;
        for (const DBRecordPtr& r : *rows)
            emails.append(r->email());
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
            QVERIFY(insert(api, {QStringLiteral("a@x.com"), QStringLiteral("Femenino"), {}, {}, {}}));
            QCOMPARE(service.terminate(), 0);
            QVERIFY(!QFile::exists(db + QStringLiteral("-wal")));
        }
        // The end of standard input.
        {
            ServiceProcess service(db);
            QVERIFY(service.start()); // always with --exit-on-stdin-eof
            service.process().closeWriteChannel();
            QVERIFY(service.process().waitForFinished(5000));
            QCOMPARE(service.process().exitStatus(), QProcess::NormalExit);
            QCOMPARE(service.process().exitCode(), 0);
        }
        // The end of the process it was started for.
        {
            QProcess parent;
            parent.start(QStringLiteral("sleep"), {QStringLiteral("30")});
            QVERIFY(parent.waitForStarted());
            ServiceProcess service(db);
            QVERIFY(service.start({QStringLiteral("--parent-pid"), QString::number(parent.processId())}));
            parent.kill();
            parent.waitForFinished();
            QVERIFY(service.process().waitForFinished(5000));
            QCOMPARE(service.process().exitCode(), 0);
        }
    }

    void commandLine()
    {
        QProcess help;
        help.start(ServiceProcess::binary(), {QStringLiteral("--help")});
        QVERIFY(help.waitForFinished(5000));
        QCOMPARE(help.exitCode(), 0);
        const QString text = QString::fromUtf8(help.readAllStandardOutput());
        for (const char* option :
             {"--listen", "--db", "--ollama-url", "--embedding-model", "--parent-pid", "--exit-on-stdin-eof"})
            QVERIFY2(text.contains(QLatin1String(option)), option);

        QProcess bad;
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
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        QVERIFY(!QFile::exists(foreign + QStringLiteral("-wal")));
    }
};

QTEST_GUILESS_MAIN(TestRecordsService)
#include "tst_recordsservice.moc"
