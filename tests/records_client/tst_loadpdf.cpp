/*
 * Checks how a record obtains its PDF through loadPDF: at once from bytes it holds, otherwise by a
 * fetch that callers share while it runs. Each test prepares the fake service's reply for one
 * path, makes a record bound to the client's fetcher, and compares the answers, the number of
 * requests and the console lines. Answers to a fetch come through the event loop, so the tests
 * wait for them, and a check made directly after loadPDF sees the state before any reply.
 */
#include "candidatefixtures.h"
#include "clientfixture.h"

#include <QTest>

namespace {

QByteArray fixturePdf()
{
    return fixtureResume(QStringLiteral("es-unam-curriculum-1page.pdf"));
}

} // namespace

class TestLoadPDF : public QObject, private ClientFixture
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void concurrentCallsShareOneFetch();
    void heldBytesAnswerAtOnce();
    void failureAnswersEveryoneAndRetriesLater();
    void noPDFHeld();
    void unreadableBytesAreKept();
    void clientGoneFailsLater();
    void recordDestroyedDuringFetch();

private:
    // Without a file the record has to fetch; with one it already holds the bytes. The fetcher is
    // taken from api, so api must still exist when this is called, though it may go afterwards.
    DBRecordPtr record(std::optional<QByteArray> file = std::nullopt)
    {
        return DBRecordRepresentation::create({QStringLiteral("Francisco Villa"),
                                               QStringLiteral("Historiador"),
                                               QStringLiteral("panchovilla@gmail.com"),
                                               {},
                                               QStringLiteral("S"),
                                               QStringLiteral("I"),
                                               std::move(file)},
                                              api->pdfFetcher());
    }
    // Has to contain the same email as record(), or the requests would miss the prepared route.
    static constexpr const char* path = "/curriculums/panchovilla@gmail.com/file";
};

void TestLoadPDF::init()
{
    QVERIFY(startClient());
}

void TestLoadPDF::cleanup()
{
    stopClient();
}

void TestLoadPDF::concurrentCallsShareOneFetch()
{
    const QByteArray pdf = fixturePdf();
    // An empty fixture would let the comparisons below pass without showing anything.
    QVERIFY(!pdf.isEmpty());
    // The 100 ms delay keeps the fetch open while the second call is made.
    server->route("GET", path, FakeReply::json(200, fileReplyBody(pdf)).after(100));
    auto r = record();

    QList<std::pair<int, std::optional<QByteArray>>> answers;
    r->loadPDF([&](const std::optional<QByteArray>& f) { answers.append({1, f}); });
    r->loadPDF([&](const std::optional<QByteArray>& f) { answers.append({2, f}); });
    QVERIFY(r->isFetchingPDF());
    QTRY_COMPARE(answers.size(), 2);
    // The waiting callers are answered in the order in which they asked.
    QCOMPARE(answers.at(0).first, 1);
    QCOMPARE(answers.at(1).first, 2);
    QCOMPARE(answers.at(0).second, std::optional<QByteArray>(pdf));
    QCOMPARE(answers.at(1).second, std::optional<QByteArray>(pdf));
    QCOMPARE(server->requestsTo("GET", path).size(), 1);
    QCOMPARE(r->file().value(), pdf);
    QVERIFY(!r->isFetchingPDF());
}

void TestLoadPDF::heldBytesAnswerAtOnce()
{
    auto r = record(fixturePdf());
    std::optional<QByteArray> answer;
    r->loadPDF([&](const std::optional<QByteArray>& f) { answer = f; });
    // No event loop has run since the call, so a value here proves the answer came synchronously.
    QCOMPARE(answer, std::optional<QByteArray>(fixturePdf())); // before loadPDF returned
    QVERIFY(server->requests().isEmpty());
}

void TestLoadPDF::failureAnswersEveryoneAndRetriesLater()
{
    // The queued 500 serves the first request and the route serves those after it. Reversing the
    // two outcomes would leave no failure to recover from.
    server->enqueue("GET", path, FakeReply::json(500, R"({"error":"boom"})"));
    server->route("GET", path, FakeReply::json(200, fileReplyBody(fixturePdf())));
    auto r = record();
    int nulls = 0;
    // Counts only empty answers, so reaching 2 means that both callers were told of the one
    // failure.
    r->loadPDF([&](const std::optional<QByteArray>& f) { nulls += f ? 0 : 1; });
    r->loadPDF([&](const std::optional<QByteArray>& f) { nulls += f ? 0 : 1; });
    QTRY_COMPARE(nulls, 2);
    QVERIFY(!r->file());
    QCOMPARE(console->lines().last(),
             QStringLiteral("❌ Failed to load PDF for panchovilla@gmail.com: responseProblem"));

    // The failure is not remembered: a new call sends a second request, and this one brings the
    // file.
    bool loaded = false;
    r->loadPDF([&](const std::optional<QByteArray>& f) { loaded = bool(f); });
    QTRY_VERIFY(loaded);
    QCOMPARE(server->requestsTo("GET", path).size(), 2);
}

void TestLoadPDF::noPDFHeld()
{
    server->route("GET", path, FakeReply::json(200, R"({})"));
    auto r = record();
    int calls = 0;
    // An empty answer adds 1 and a file adds 100, so one comparison checks both the number of
    // calls and what they carried.
    r->loadPDF([&](const std::optional<QByteArray>& f) { calls += f ? 100 : 1; });
    QTRY_COMPARE(calls, 1);
    QVERIFY(!r->file());
    r->loadPDF([&](const std::optional<QByteArray>&) { ++calls; });
    QTRY_COMPARE(calls, 2);
    QCOMPARE(server->requestsTo("GET", path).size(), 2); // nothing held, so asked again
}

void TestLoadPDF::unreadableBytesAreKept()
{
    // Whether bytes are a readable PDF is the views' question: the record keeps and
    // hands on what the service sent, and does not ask again.
    server->route("GET", path, FakeReply::json(200, fileReplyBody("not a pdf at all")));
    auto r = record();
    QList<std::optional<QByteArray>> answers;
    r->loadPDF([&](const std::optional<QByteArray>& f) { answers.append(f); });
    QTRY_COMPARE(answers.size(), 1);
    QCOMPARE(answers.at(0), std::optional<QByteArray>("not a pdf at all"));
    QCOMPARE(r->file().value(), QByteArray("not a pdf at all"));
    r->loadPDF([&](const std::optional<QByteArray>& f) { answers.append(f); });
    // Compared without waiting: the second answer comes from the held bytes before loadPDF
    // returns, and the request count below stays at 1.
    QCOMPARE(answers.size(), 2);
    QCOMPARE(server->requestsTo("GET", path).size(), 1);
}

void TestLoadPDF::clientGoneFailsLater()
{
    auto r = record();
    api.reset(); // the record's hold on the client is weak
    int calls = 0;
    // With no client left to ask, the call still takes the usual course of a fetch: it is pending
    // first, then answers empty from the event loop.
    r->loadPDF([&](const std::optional<QByteArray>& f) { calls += f ? 100 : 1; });
    QCOMPARE(calls, 0); // never before loadPDF returns
    QVERIFY(r->isFetchingPDF());
    QTRY_COMPARE(calls, 1);
    QCOMPARE(console->lines(),
             QStringList{QStringLiteral("❌ Failed to load PDF for panchovilla@gmail.com: responseProblem")});
    // The server outlives the client here, so it can show that nothing was sent.
    QVERIFY(server->requests().isEmpty());
}

void TestLoadPDF::recordDestroyedDuringFetch()
{
    server->route("GET", path, FakeReply::json(200, fileReplyBody(fixturePdf())).after(100));
    bool called = false;
    std::weak_ptr<DBRecordRepresentation> weak;
    {
        auto r = record();
        weak = r;
        // The flag is declared outside the block, so a late callback would still have somewhere
        // valid to write.
        r->loadPDF([&](const std::optional<QByteArray>&) { called = true; });
    }
    QVERIFY(weak.expired()); // the fetch does not keep it alive
    // Waits until the request has reached the service, so that the 300 ms below surely extend past
    // the 100 ms delay of the reply.
    QTRY_COMPARE(server->requests().size(), 1);
    QTest::qWait(300);
    QVERIFY(!called);
    // A fetch whose record has gone ends silently, with no failure line either.
    QVERIFY(console->lines().isEmpty());
}

QTEST_MAIN(TestLoadPDF)
#include "tst_loadpdf.moc"
