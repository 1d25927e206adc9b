#include "records_client/apirequest.h"

#include "consolecapture.h"
#include "fakehttpserver.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QPdfDocument>
#include <QTest>

namespace {

QByteArray fixturePdf()
{
    QFile f(QStringLiteral(QUENDA_FIXTURES_DIR "/resumes/es-unam-curriculum-1page.pdf"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QByteArray fileReply(const QByteArray& bytes)
{
    QJsonArray list;
    for (char c : bytes)
        list.append(int(quint8(c)));
    return QJsonDocument(QJsonObject{{QStringLiteral("file"), list}}).toJson(QJsonDocument::Compact);
}

} // namespace

class TestLoadPDF : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void concurrentCallsShareOneFetch();
    void heldBytesAnswerAtOnce();
    void failureAnswersEveryoneAndRetriesLater();
    void noPDFHeld();
    void unreadableBytes();
    void recordDestroyedDuringFetch();

private:
    DBRecordPtr record(std::optional<QByteArray> file = std::nullopt)
    {
        return DBRecordRepresentation::create(
            {QStringLiteral("Francisco Villa"), QStringLiteral("Historiador"), QStringLiteral("panchovilla@gmail.com"),
             {}, QStringLiteral("S"), QStringLiteral("I"), std::move(file)},
            api.get());
    }
    static constexpr const char* path = "/curriculums/panchovilla@gmail.com/file";

    std::unique_ptr<FakeHttpServer> server;
    std::unique_ptr<QNetworkAccessManager> network;
    std::unique_ptr<APIRequest> api;
    std::unique_ptr<ConsoleCapture> console;
};

void TestLoadPDF::init()
{
    server = std::make_unique<FakeHttpServer>();
    QVERIFY(server->listen());
    network = std::make_unique<QNetworkAccessManager>();
    api = std::make_unique<APIRequest>(network.get(), server->baseUrl());
    console = std::make_unique<ConsoleCapture>();
}

void TestLoadPDF::cleanup()
{
    console.reset();
    api.reset();
    network.reset();
    server.reset();
}

void TestLoadPDF::concurrentCallsShareOneFetch()
{
    const QByteArray pdf = fixturePdf();
    QVERIFY(!pdf.isEmpty());
    server->route("GET", path, FakeReply::json(200, fileReply(pdf)).after(100));
    auto r = record();

    QList<std::pair<int, QPdfDocument*>> answers;
    r->loadPDF([&](std::shared_ptr<QPdfDocument> d) { answers.append({1, d.get()}); });
    r->loadPDF([&](std::shared_ptr<QPdfDocument> d) { answers.append({2, d.get()}); });
    QVERIFY(r->isFetchingPDF());
    QTRY_COMPARE(answers.size(), 2);
    QCOMPARE(answers.at(0).first, 1);
    QCOMPARE(answers.at(1).first, 2);
    QVERIFY(answers.at(0).second);
    QCOMPARE(answers.at(0).second, answers.at(1).second); // the same document
    QCOMPARE(server->requestsTo("GET", path).size(), 1);
    QCOMPARE(r->file().value(), pdf);
    QVERIFY(!r->isFetchingPDF());
}

void TestLoadPDF::heldBytesAnswerAtOnce()
{
    auto r = record(fixturePdf());
    int pages = -1;
    r->loadPDF([&](std::shared_ptr<QPdfDocument> d) { pages = d ? d->pageCount() : 0; });
    QCOMPARE(pages, 1); // before loadPDF returned
    QVERIFY(server->requests().isEmpty());
}

void TestLoadPDF::failureAnswersEveryoneAndRetriesLater()
{
    server->enqueue("GET", path, FakeReply::json(500, R"({"error":"boom"})"));
    server->route("GET", path, FakeReply::json(200, fileReply(fixturePdf())));
    auto r = record();
    int nulls = 0;
    r->loadPDF([&](std::shared_ptr<QPdfDocument> d) { nulls += d ? 0 : 1; });
    r->loadPDF([&](std::shared_ptr<QPdfDocument> d) { nulls += d ? 0 : 1; });
    QTRY_COMPARE(nulls, 2);
    QVERIFY(!r->file());
    QCOMPARE(console->lines().last(),
             QStringLiteral("❌ Failed to load PDF for panchovilla@gmail.com: responseProblem"));

    bool loaded = false;
    r->loadPDF([&](std::shared_ptr<QPdfDocument> d) { loaded = bool(d); });
    QTRY_VERIFY(loaded);
    QCOMPARE(server->requestsTo("GET", path).size(), 2);
}

void TestLoadPDF::noPDFHeld()
{
    server->route("GET", path, FakeReply::json(200, R"({})"));
    auto r = record();
    int calls = 0;
    r->loadPDF([&](std::shared_ptr<QPdfDocument> d) { calls += d ? 100 : 1; });
    QTRY_COMPARE(calls, 1);
    QVERIFY(!r->file());
    r->loadPDF([&](std::shared_ptr<QPdfDocument>) { ++calls; });
    QTRY_COMPARE(calls, 2);
    QCOMPARE(server->requestsTo("GET", path).size(), 2); // nothing held, so asked again
}

void TestLoadPDF::unreadableBytes()
{
    server->route("GET", path, FakeReply::json(200, fileReply("not a pdf at all")));
    auto r = record();
    int calls = 0;
    r->loadPDF([&](std::shared_ptr<QPdfDocument> d) { calls += d ? 100 : 1; });
    QTRY_COMPARE(calls, 1);
    QCOMPARE(r->file().value(), QByteArray("not a pdf at all")); // kept
    QVERIFY(!r->pdfDocument());
}

void TestLoadPDF::recordDestroyedDuringFetch()
{
    server->route("GET", path, FakeReply::json(200, fileReply(fixturePdf())).after(100));
    bool called = false;
    std::weak_ptr<DBRecordRepresentation> weak;
    {
        auto r = record();
        weak = r;
        r->loadPDF([&](std::shared_ptr<QPdfDocument>) { called = true; });
    }
    QVERIFY(weak.expired()); // the fetch does not keep it alive
    QTRY_COMPARE(server->requests().size(), 1);
    QTest::qWait(300);
    QVERIFY(!called);
    QVERIFY(console->lines().isEmpty());
}

QTEST_MAIN(TestLoadPDF)
#include "tst_loadpdf.moc"
