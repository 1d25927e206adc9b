/*
 * Drives APIRequest against a fake HTTP service and checks what it sends, what its completions
 * receive and which console lines it writes. A test sets up the service's replies, makes the call,
 * then lets the event loop run until the completion has been counted; many wait a little longer to
 * catch a second one. The server, network manager, client and console capture are built afresh for
 * each test method and each table row. Result objects and local variables are captured by
 * reference in completions, so they must stay in place until the call has answered.
 */
#include "clientfixture.h"
#include "common/console.h"
#include "qtspanish.h"
#include "refusingurl.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QThread>
#include <QTimer>

// Qt Test keeps table values in QVariant, so a type used with addColumn must be known to the
// meta-type system. The macro has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(FakeReply)
Q_DECLARE_METATYPE(APIError)

using namespace std::chrono_literals;

namespace {

// Used as a nested object in list and search rows, and also put into an insert echo, where the
// nested form is the wrong shape.
const QByteArray cv =
    R"({"gender":"Femenino","softSkills":[],"techSkills":["Figma"],"languages":["Español"]})";

QByteArray listRow(const QByteArray& name, const QByteArray& omit = {})
{
    QByteArray out = "{";
    // The order counts: listFailures_data looks for the opening brace followed by "name" to put
    // another member in front.
    const QList<QPair<QByteArray, QByteArray>> members{{"name", "\"" + name + "\""},
                                                       {"profession", R"("Diseñadora")"},
                                                       {"email", "\"" + name + "@correo.es\""},
                                                       {"summarizedText", R"("Resumen")"},
                                                       {"invitationMail", R"("Carta")"},
                                                       {"jsonCVData", cv}};
    for (const auto& [key, value] : members) {
        if (key == omit)
            continue;
        // out starts as a single brace, so a size above 1 means a member has been written. This
        // places the commas correctly even when the first member is the omitted one.
        if (out.size() > 1)
            out += ',';
        out += "\"" + key + "\":" + value;
    }
    return out + "}";
}

// The address has a plus sign, which the insert tests expect unchanged in the console lines and in
// the decoded echo.
DBRecordPtr sampleRecord(std::optional<QByteArray> file = std::nullopt)
{
    return DBRecordRepresentation::create({QStringLiteral("Ana Pérez"),
                                           QStringLiteral("Diseñadora"),
                                           QStringLiteral("ana+cv@correo.es"),
                                           {QStringLiteral("Femenino"), {}, {QStringLiteral("Figma")}, {}},
                                           QStringLiteral("Resumen"),
                                           QStringLiteral("Carta"),
                                           file});
}

// A list reply long enough that decoding it takes a noticeable while.
QByteArray longList(int rows)
{
    QByteArray body = "{\"response\":[";
    for (int i = 0; i < rows; ++i)
        body += (i ? "," : "") + listRow("c" + QByteArray::number(i));
    return body + "]}";
}

// Counts the completions of one call and keeps the last value. The counter is what shows an answer
// that came too early or came twice.
template <class T> struct Result
{
    int calls = 0;
    // Empty until the completion has run, so tests wait on calls before they read through it. For
    // the usual expected types, a failed call still fills it, with the error inside.
    std::optional<T> value;
    auto completion()
    {
        // Holds a pointer to this object, so a Result must be neither moved nor destroyed while
        // its call is under way.
        return [this](T v) {
            ++calls;
            value = std::move(v);
        };
    }
};

} // namespace

// QObject must be the first base, as moc requires. The fixture is a second, private base, so the
// tests use server, network, api and console as members of their own.
class TestAPIRequest : public QObject, private ClientFixture
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void listSuccess();
    void longListDecodesWhileTheLoopRuns();
    void clientGoneWhileDecoding();
    void listFailures_data();
    void listFailures();
    void unreachableService();
    void replyWithoutStatus_data();
    void replyWithoutStatus();
    void timeout();
    void unusableBaseURL();
    void everyRequestIsJSON_data();
    void everyRequestIsJSON();
    void refusedAccessToken_data();
    void tokenNeverFollowsARedirectElsewhere();
    void refusedAccessToken();

    void pdfReplies_data();
    void pdfReplies();
    void emailInPaths_data();
    void emailInPaths();

    void insert_data();
    void insert();
    void insertBody();
    void deleteReplies_data();
    void deleteReplies();
    void search_data();
    void search();

    void repliesPastTheLimitAreCutOff_data();
    void repliesPastTheLimitAreCutOff();
    void hugeTextsAreCutWhenRead();
};

void TestAPIRequest::init()
{
    // Qt Test calls this before each test and each table row. A failure here means the test itself
    // is not run, so tests can rely on a listening server.
    QVERIFY(startClient());
}

void TestAPIRequest::cleanup()
{
    // Called after a failed check as well. QVERIFY and QCOMPARE return from the test method, so
    // tidying up written at its end would be skipped.
    stopClient();
}

void TestAPIRequest::listSuccess()
{
    const QByteArray body =
        "{\"response\":[" + listRow("ana") + "," + listRow("eva", "invitationMail") + "]}";
    server->route("GET", "/curriculums", FakeReply::json(200, body));
    Result<tl::expected<QList<DBRecordPtr>, APIError>> result;
    api->loadResumes(result.completion());
    QCOMPARE(result.calls, 0); // never before the call returns
    QTRY_COMPARE(result.calls, 1);
    QVERIFY(result.value && *result.value);
    // The first star opens the optional, the second the expected. The reference stays good because
    // result lives to the end of the method.
    const QList<DBRecordPtr>& records = **result.value;
    QCOMPARE(records.size(), 2);
    QCOMPARE(records.at(0)->name(), QStringLiteral("ana"));
    QCOMPARE(records.at(1)->email(), QStringLiteral("eva@correo.es"));
    QVERIFY(!records.at(1)->invitationMail());
    // Compared as a whole, so an extra line fails too. The size is in bytes, not characters: an
    // accented letter in the body counts as two.
    QCOMPARE(console->lines(),
             (QStringList{QStringLiteral("ℹ️ HTTP Status Code: 200"),
                          QStringLiteral("ℹ️ Received data: %1 bytes").arg(body.size())}));

    // An empty list is a success too.
    console->clear();
    server->route("GET", "/curriculums", FakeReply::json(200, R"({"response":[]})"));
    Result<tl::expected<QList<DBRecordPtr>, APIError>> empty;
    api->loadResumes(empty.completion());
    QTRY_COMPARE(empty.calls, 1);
    QVERIFY(empty.value->has_value() && (*empty.value)->isEmpty());
    QCOMPARE(console->lines().size(), 2);
}

void TestAPIRequest::longListDecodesWhileTheLoopRuns()
{
    server->route("GET", "/curriculums", FakeReply::json(200, longList(20'000)));
    // Ticks counted between the reply's arrival and the completion: none if the
    // event loop waited for the decoding.
    int ticks = 0;
    // Left empty until the line about received data is seen, so a missing line fails its own check
    // and is not taken for arrival at tick 0.
    std::optional<int> ticksAtArrival;
    QTimer ticker;
    ticker.setInterval(1);
    connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
    ticker.start();
    // The line gives the size of the body, so it marks the moment the whole reply is there. What
    // happens after it and before the completion is the work that must not hold up the event loop.
    console::setSink([&](const QString& line) {
        if (line.startsWith(QStringLiteral("ℹ️ Received data")))
            ticksAtArrival = ticks;
    });
    int calls = 0;
    int ticksAtCompletion = -1;
    qsizetype rows = 0;
    api->loadResumes([&](tl::expected<QList<DBRecordPtr>, APIError> result) {
        ++calls;
        ticksAtCompletion = ticks;
        // A failed QCOMPARE returns from this lambda only. rows then stays 0 and the row count
        // check after the wait fails as well.
        QCOMPARE(QThread::currentThread(), qApp->thread());
        // An error is recorded as -1, so it cannot be mistaken for an empty list.
        rows = result ? result->size() : -1;
    });
    QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 20'000);
    // The sink refers to locals of this method, so it is taken out before they go.
    console::setSink({});
    QCOMPARE(rows, 20'000);
    QVERIFY(ticksAtArrival);
    // One timer event in between is enough: arrival at tick 40 and completion at tick 41 passes,
    // while 40 and 40 means the loop did not turn.
    QVERIFY2(ticksAtCompletion > *ticksAtArrival, "the event loop stood still while the list was decoded");
    QTest::qWait(50);
    QCOMPARE(calls, 1);
}

void TestAPIRequest::clientGoneWhileDecoding()
{
    server->route("GET", "/curriculums", FakeReply::json(200, longList(20'000)));
    console::setSink([&](const QString& line) {
        // The line is written from inside the client's own code, so destroying the client right
        // here would pull it away from under a running method. The zero timer puts that off until
        // control is back in the event loop.
        if (line.startsWith(QStringLiteral("ℹ️ Received data")))
            QTimer::singleShot(0, this, [&] { api.reset(); });
    });
    int calls = 0;
    api->loadResumes([&](tl::expected<QList<DBRecordPtr>, APIError>) { ++calls; });
    QTRY_VERIFY_WITH_TIMEOUT(!api, 20'000);
    console::setSink({});
    QTest::qWait(300); // the decoding ends with nobody left to hear it
    // Also shows that the client went away in time: a completion that ran before the reset would
    // have been counted.
    QCOMPARE(calls, 0);
}

// lines is the complete console output in order: the status first, then the size of the data, then
// the fault. A reply that fails at one stage writes nothing for the later ones.
void TestAPIRequest::listFailures_data()
{
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<APIError>("error");
    QTest::addColumn<QStringList>("lines");

    const QByteArray missing =
        "{\"response\":[" + listRow("ana") + "," + listRow("eva", "summarizedText") + "]}";
    QTest::newRow("500 with a body") << FakeReply::text(500, "database is down") << APIError::responseProblem
                                     << QStringList{"ℹ️ HTTP Status Code: 500",
                                                    "❌ HTTP Error: Expected 200, got 500",
                                                    "❌ Response body: database is down"};
    QTest::newRow("404 without body")
        << FakeReply::empty(404) << APIError::responseProblem
        << QStringList{"ℹ️ HTTP Status Code: 404", "❌ HTTP Error: Expected 200, got 404"};
    // These bytes are not valid UTF-8, so the line with the response body is left out.
    QTest::newRow("500 with binary body")
        << FakeReply::text(500, "\xff\xfe\xfd") << APIError::responseProblem
        << QStringList{"ℹ️ HTTP Status Code: 500", "❌ HTTP Error: Expected 200, got 500"};
    // An empty body under a good status counts as a responseProblem and not as a decodingProblem,
    // since there is nothing to decode.
    QTest::newRow("200 without body")
        << FakeReply::empty(200) << APIError::responseProblem
        << QStringList{"ℹ️ HTTP Status Code: 200", "❌ No data received from server"};
    // A missing key adds a line with the start of the body, while the null and type mismatch cases
    // below have none. The cut at 500 counts characters of the decoded text, not bytes.
    QTest::newRow("missing key") << FakeReply::json(200, missing) << APIError::decodingProblem
                                 << QStringList{
                                        "ℹ️ HTTP Status Code: 200",
                                        QStringLiteral("ℹ️ Received data: %1 bytes").arg(missing.size()),
                                        "❌ Decoding Error: Key 'summarizedText' not found",
                                        "   Context: No value associated with key \"summarizedText\".",
                                        "   Coding Path: response[1].summarizedText",
                                        "   Raw JSON: " + QString::fromUtf8(missing).left(500) + "..."};
    const QByteArray null = R"({"response":null})";
    QTest::newRow("null") << FakeReply::json(200, null) << APIError::decodingProblem
                          << QStringList{"ℹ️ HTTP Status Code: 200", "ℹ️ Received data: 17 bytes",
                                         "❌ Decoding Error: Value of type Array not found",
                                         "   Context: Expected Array value but found null instead.",
                                         "   Coding Path: response"};
    // The row lacks its other members as well, yet only the number in name is reported: the first
    // fault ends the reading.
    const QByteArray mismatch = R"({"response":[{"name":1}]})";
    QTest::newRow("type mismatch") << FakeReply::json(200, mismatch) << APIError::decodingProblem
                                   << QStringList{
                                          "ℹ️ HTTP Status Code: 200", "ℹ️ Received data: 25 bytes",
                                          "❌ Decoding Error: Type mismatch for type String",
                                          "   Context: Expected to decode String but found a number instead.",
                                          "   Coding Path: response[0].name"};

    // A fault in one row of a long list of good ones, whichever way its rows are read:
    // the lines name the row and the member.
    auto listWith = [](int at, const QByteArray& from, const QByteArray& to) -> QByteArray {
        QByteArray body = "{\"response\":[";
        for (int i = 0; i < 3000; ++i) {
            QByteArray row = listRow("c" + QByteArray::number(i));
            // replace changes nothing when from is not found. The list would then stay good and
            // the case would fail for want of an error, so from must match what listRow writes.
            if (i == at)
                row.replace(from, to);
            body += (i ? "," : "") + row;
        }
        return body + "]}";
    };
    // The status and size lines come first whatever the decoding fault is, so the cases below give
    // only what follows them.
    const auto decoding = [](const QByteArray& body, const QStringList& error) {
        return QStringList{"ℹ️ HTTP Status Code: 200",
                           QStringLiteral("ℹ️ Received data: %1 bytes").arg(body.size())} +
               error;
    };
    // With both quotation marks the text matches the name alone; the email begins the same way but
    // goes on with @correo.es.
    const QByteArray nullName = listWith(2500, "\"c2500\"", "null");
    QTest::newRow("a null name deep in the list")
        << FakeReply::json(200, nullName) << APIError::decodingProblem
        << decoding(nullName, {"❌ Decoding Error: Value of type String not found",
                               "   Context: Expected String value but found null instead.",
                               "   Coding Path: response[2500].name"});
    // The last of the 3000 rows. The good skill has index 0, so the number after it is reported as
    // techSkills[1].
    const QByteArray numberSkill = listWith(2999, "[\"Figma\"]", "[\"Figma\",7]");
    QTest::newRow("a number among the skills")
        << FakeReply::json(200, numberSkill) << APIError::decodingProblem
        << decoding(numberSkill, {"❌ Decoding Error: Type mismatch for type String",
                                  "   Context: Expected to decode String but found a number instead.",
                                  "   Coding Path: response[2999].jsonCVData.techSkills[1]"});
    // The comma goes together with the member, so the body stays valid JSON and the fault is the
    // missing key alone.
    const QByteArray noGender = listWith(7, "\"gender\":\"Femenino\",", "");
    QTest::newRow("the CV data without its gender")
        << FakeReply::json(200, noGender) << APIError::decodingProblem
        << decoding(noGender, {"❌ Decoding Error: Key 'gender' not found",
                               "   Context: No value associated with key \"gender\".",
                               "   Coding Path: response[7].jsonCVData.gender",
                               "   Raw JSON: " + QString::fromUtf8(noGender).left(500) + "..."});
    // The byte 0xff cannot occur in UTF-8. The fault belongs to the document and not to one value,
    // so the message gives a byte offset and there is no coding path line.
    const QByteArray badByte = listWith(1200, "@correo", "\xff@correo");
    const qsizetype badAt = badByte.indexOf('\xff'); // no raw line: the body is not text
    QTest::newRow("a byte that is not UTF-8 deep in the list")
        << FakeReply::json(200, badByte) << APIError::decodingProblem
        << decoding(badByte, {"❌ Decoding Error: Data corrupted",
                              QStringLiteral("   Context: The given data was not valid JSON (invalid UTF8 "
                                             "string at offset %1).")
                                  .arg(badAt)});
    // 37 fits in a byte, while 256 is one past the largest value, 255. The message names the
    // number, and no coding path line is expected for it.
    const QByteArray badFile = listWith(40, "{\"name\"", "{\"file\":[37,256],\"name\"");
    QTest::newRow("a file byte out of range")
        << FakeReply::json(200, badFile) << APIError::decodingProblem
        << decoding(badFile, {"❌ Decoding Error: Data corrupted",
                              "   Context: Parsed JSON number <256> does not fit in UInt8.",
                              "   Raw JSON: " + QString::fromUtf8(badFile).left(500) + "..."});
}

void TestAPIRequest::listFailures()
{
    QFETCH(FakeReply, reply);
    QFETCH(APIError, error);
    QFETCH(QStringList, lines);
    server->route("GET", "/curriculums", reply);
    Result<tl::expected<QList<DBRecordPtr>, APIError>> result;
    api->loadResumes(result.completion());
    QTRY_COMPARE(result.calls, 1);
    // The star gives the expected inside the Result; its negation asks whether it holds an error.
    QVERIFY(!*result.value);
    QCOMPARE(result.value->error(), error);
    QCOMPARE(console->lines(), lines);
    // Leaves time for a second completion that may still be queued.
    QTest::qWait(50);
    QCOMPARE(result.calls, 1);
}

void TestAPIRequest::unreachableService()
{
    // In English with Qt's Spanish texts installed for the windows, as the program has them.
    const std::unique_ptr<QTranslator> spanish = installQtSpanish();
    // Without the translator the check for an English text below would prove nothing.
    QVERIFY(spanish);
    // A client of its own, since the fixture's client points at a server that does listen.
    APIRequest closed(network.get(), refusingURL());
    Result<tl::expected<QList<DBRecordPtr>, APIError>> result;
    closed.loadResumes(result.completion());
    QTRY_COMPARE(result.calls, 1);
    QCOMPARE(result.value->error(), APIError::responseProblem);
    // No status line comes before it, because the connection was refused before any HTTP was
    // exchanged.
    QCOMPARE(console->lines().size(), 1);
    QVERIFY2(console->lines().at(0).startsWith(QStringLiteral("❌ Network Error: Connection refused")),
             qPrintable(console->lines().at(0)));
}

void TestAPIRequest::replyWithoutStatus_data()
{
    QTest::addColumn<FakeReply>("reply");
    QTest::newRow("cut connection") << FakeReply::cut();
    QTest::newRow("garbage") << FakeReply::rawBytes("this is not http\r\n\r\n");
    // The status line is whole and says 200, but the head breaks off inside a header name. A good
    // status in a broken head must not count as a reply.
    QTest::newRow("headers cut short") << FakeReply::rawBytes("HTTP/1.1 200 OK\r\nContent-Le");
}

void TestAPIRequest::replyWithoutStatus()
{
    QFETCH(FakeReply, reply);
    server->route("GET", "/curriculums", reply);
    Result<tl::expected<QList<DBRecordPtr>, APIError>> result;
    api->loadResumes(result.completion());
    QTRY_COMPARE(result.calls, 1);
    QCOMPARE(result.value->error(), APIError::responseProblem);
    QCOMPARE(console->lines().size(), 1);
    const QString line = console->lines().at(0);
    // Which of the two lines is written depends on how the network layer reports the broken reply,
    // so either will do; the error is the same for both.
    QVERIFY2(line.startsWith(QStringLiteral("❌ Network Error: ")) ||
                 line == QStringLiteral("❌ Invalid response type"),
             qPrintable(line));
}

void TestAPIRequest::timeout()
{
    server->route("GET", "/curriculums", FakeReply::hang());
    // Set before the call, so that it holds for the request made next. The wait below allows 5
    // seconds, far more than 200 ms, so that a slow machine does not fail the test.
    api->setTransferTimeout(200ms);
    Result<tl::expected<QList<DBRecordPtr>, APIError>> result;
    api->loadResumes(result.completion());
    QTRY_COMPARE_WITH_TIMEOUT(result.calls, 1, 5000);
    QCOMPARE(result.value->error(), APIError::responseProblem);
    QVERIFY(console->lines().at(0).startsWith(QStringLiteral("❌ Network Error: ")));
}

void TestAPIRequest::unusableBaseURL()
{
    APIRequest broken(network.get(), QStringLiteral("not a url"));
    Result<tl::expected<QList<DBRecordPtr>, APIError>> list;
    broken.loadResumes(list.completion());
    // Unlike a call that reaches the network, one whose request cannot be formed is answered
    // inside the call. Callers must be ready for a completion before loadResumes has returned.
    QCOMPARE(list.calls, 1); // at once, before the call returns
    QCOMPARE(list.value->error(), APIError::responseProblem);

    Result<tl::expected<std::shared_ptr<IdentifiableSearchResponse>, APIError>> search;
    broken.searchResumes(QStringLiteral("select 1"), search.completion());
    QCOMPARE(search.calls, 1);

    std::optional<APIRequest::DeleteOutcome> deleted;
    broken.deleteResume(QStringLiteral("a@b.c"), [&](APIRequest::DeleteOutcome result) { deleted = result; });
    // The list and the search wrote nothing, so the line of the delete is the only one in the
    // whole console.
    QCOMPARE(console->lines(), QStringList{QStringLiteral("Failure! Record could not be deleted")});
    QCOMPARE(deleted, APIRequest::DeleteOutcome::failed);
    QTest::qWait(20);
    QVERIFY(server->requests().isEmpty());
}

void TestAPIRequest::everyRequestIsJSON_data()
{
    QTest::addColumn<QByteArray>("token");
    QTest::newRow("no token") << QByteArray();
    QTest::newRow("a token") << QByteArray("3f69a1accd93363b4ba3a27261aedb6b");
}

// Every call says it speaks JSON, and carries the token when there is one.
void TestAPIRequest::everyRequestIsJSON()
{
    QFETCH(QByteArray, token);
    // An empty token means none: the Authorization header is then left out, not sent with nothing
    // after the word Bearer.
    api->setAccessToken(token);
    int done = 0;
    api->loadResumes([&](auto) { ++done; });
    api->fetchPDF(QStringLiteral("a@b.c"), [&](auto) { ++done; });
    api->insertResume(*sampleRecord(), [&](auto) { ++done; });
    api->searchResumes(QStringLiteral("select 1"), [&](auto) { ++done; });
    // Called without a completion, so it is one of the 5 requests but not one of the 4 completions
    // waited for below.
    api->deleteResume(QStringLiteral("a@b.c"));
    QTRY_COMPARE(server->requests().size(), 5);
    QTRY_COMPARE(done, 4);
    for (const FakeRequest& r : server->requests()) {
        // Holds for the requests that carry no record or query too, such as the list and the PDF.
        QCOMPARE(r.headers.value("content-type"), QByteArray("application/json"));
        QCOMPARE(r.headers.contains("authorization"), !token.isEmpty());
        if (!token.isEmpty())
            QCOMPARE(r.headers.value("authorization"), QByteArray("Bearer ") + token);
    }
    // The token is a secret: no console line shows it.
    if (!token.isEmpty())
        QVERIFY(!console->lines().join(QLatin1Char('\n')).contains(QString::fromLatin1(token)));
}

void TestAPIRequest::refusedAccessToken_data()
{
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<QString>("refusedLine");
    QTest::newRow("wrong token") << QByteArray("3f69a1accd93363b4ba3a27261aedb6b")
                                 << "❌ The records service refused the access token";
    // With no token set, the line also names the two settings that can supply one, so the reader
    // of the console can tell a missing token from a wrong one.
    QTest::newRow("no token") << QByteArray()
                              << "❌ The records service asks for an access token and none is set "
                                 "(recordsServiceToken or QUENDA_RECORDS_TOKEN)";
}

// Each call writes its own lines for the 401, then one line that names the token as
// the reason; every completion is a responseProblem.
void TestAPIRequest::refusedAccessToken()
{
    QFETCH(QByteArray, token);
    QFETCH(QString, refusedLine);
    const QByteArray body = R"({"error":"the access token is not valid"})";
    // The fallback answers requests for which no route is set, so this one reply serves the list,
    // the PDF, the insert, the search and the delete.
    server->setFallback([&body](const FakeRequest&) {
        FakeReply reply = FakeReply::json(401, body);
        // HTTP asks a 401 to carry this header, and Qt's network manager acts on it, so the test
        // sends it along with the body.
        reply.headers.append(
            {QByteArray("WWW-Authenticate"), QByteArray(R"(Bearer realm="quenda-records")")});
        return reply;
    });
    api->setAccessToken(token);
    const QString bodyText = QString::fromUtf8(body);

    // Runs one call and gives the lines written since the console was cleared. The call is handed
    // a function to run at the end of its completion.
    auto linesOf = [this](const std::function<void(std::function<void()>)>& call) {
        console->clear();
        bool done = false;
        call([&done] { done = true; });
        // A timeout is returned as a line of its own. A check inside this lambda could not end the
        // test, but the comparison around it then fails and shows the text.
        if (!QTest::qWaitFor([&done] { return done; }, 5000))
            return QStringList{QStringLiteral("no completion")};
        return console->lines();
    };
    Result<tl::expected<QList<DBRecordPtr>, APIError>> list;
    QCOMPARE(linesOf([&](auto done) {
                 // done is captured by value because the outer lambda, whose parameter it is, has
                 // returned by the time the reply arrives. What is captured by reference lives in
                 // the test method.
                 api->loadResumes([&, done](auto r) {
                     list.completion()(r);
                     done();
                 });
             }),
             (QStringList{QStringLiteral("ℹ️ HTTP Status Code: 401"),
                          QStringLiteral("❌ HTTP Error: Expected 200, got 401"),
                          QStringLiteral("❌ Response body: ") + bodyText, refusedLine}));
    QCOMPARE(list.value->error(), APIError::responseProblem);

    std::optional<APIError> pdfError;
    QCOMPARE(linesOf([&](auto done) {
                 api->fetchPDF(QStringLiteral("ana@correo.es"), [&, done](auto r) {
                     // A success leaves this empty, so the comparison below fails for a success
                     // and for a wrong error alike.
                     pdfError = r ? std::nullopt : std::optional(r.error());
                     done();
                 });
             }),
             (QStringList{QStringLiteral("❌ HTTP Error loading PDF: Expected 200, got 401"),
                          QStringLiteral("❌ Response body: ") + bodyText, refusedLine}));
    QCOMPARE(pdfError, std::optional(APIError::responseProblem));

    std::optional<APIError> insertError;
    QStringList insertLines = linesOf([&](auto done) {
        api->insertResume(*sampleRecord(), [&, done](auto r) {
            insertError = r ? std::nullopt : std::optional(r.error());
            done();
        });
    });
    // The first line is dropped: it announces the attempt and contains the server's address. The
    // insert test checks it.
    QCOMPARE(insertLines.mid(1),
             (QStringList{QStringLiteral("❌ Expected statusCode: 201, got 401"),
                          QStringLiteral("❌ Server response: ") + bodyText, refusedLine}));
    QCOMPARE(insertError, std::optional(APIError::responseProblem));

    std::optional<APIError> searchError;
    // A search writes no status or body lines, so the reason is the only line it leaves.
    QCOMPARE(linesOf([&](auto done) {
                 api->searchResumes(QStringLiteral("select 1"), [&, done](auto r) {
                     searchError = r ? std::nullopt : std::optional(r.error());
                     done();
                 });
             }),
             QStringList{refusedLine});
    QCOMPARE(searchError, std::optional(APIError::responseProblem));

    console->clear();
    api->deleteResume(QStringLiteral("ana@correo.es"));
    // Without a completion to wait for, the second line is the sign that the delete has ended.
    QTRY_COMPARE(console->lines().size(), 2);
    QCOMPARE(console->lines(),
             (QStringList{QStringLiteral("Failure! Record could not be deleted"), refusedLine}));
}

void TestAPIRequest::tokenNeverFollowsARedirectElsewhere()
{
    // A second listening server is another origin for the client, though both run on this machine.
    FakeHttpServer elsewhere;
    QVERIFY(elsewhere.listen());
    // A followed redirect would find a valid empty list here, so it would show twice: as a success
    // below and as a request in this server's record.
    elsewhere.setFallback([](const FakeRequest&) { return FakeReply::json(200, R"({"response":[]})"); });
    FakeReply redirect = FakeReply::empty(302);
    redirect.headers.append({QByteArray("Location"), elsewhere.baseUrl().toUtf8() + "/curriculums"});
    server->enqueue("GET", "/curriculums", redirect);
    api->setAccessToken("3f69a1accd93363b4ba3a27261aedb6b");
    Result<tl::expected<QList<DBRecordPtr>, APIError>> result;
    api->loadResumes(result.completion());
    QTRY_COMPARE(result.calls, 1);
    QVERIFY(!*result.value);
    // Gives a late request time to show up before the test concludes that none was sent.
    QTest::qWait(50);
    QVERIFY(elsewhere.requests().isEmpty());
}

void TestAPIRequest::pdfReplies_data()
{
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");

    const QString noPdf = QStringLiteral("ℹ️ No PDF data for ana@correo.es");
    // The bytes come as a list of numbers, and a PDF that arrives well writes no line at all.
    QTest::newRow("bytes") << FakeReply::json(200, R"({"file":[37,80,68,70]})") << true << QByteArray("%PDF")
                           << QStringList{};
    // Null, a missing key and an empty list are all successes without a PDF: ok is true, bytes is
    // empty, and each writes the same information line.
    QTest::newRow("null") << FakeReply::json(200, R"({"file":null})") << true << QByteArray()
                          << QStringList{noPdf};
    QTest::newRow("missing") << FakeReply::json(200, R"({})") << true << QByteArray() << QStringList{noPdf};
    QTest::newRow("empty list") << FakeReply::json(200, R"({"file":[]})") << true << QByteArray()
                                << QStringList{noPdf};
    QTest::newRow("404") << FakeReply::json(404, R"({"error":"no such résumé"})") << false << QByteArray()
                         << QStringList{"❌ HTTP Error loading PDF: Expected 200, got 404",
                                        R"(❌ Response body: {"error":"no such résumé"})"};
    QTest::newRow("no body") << FakeReply::empty(200) << false << QByteArray()
                             << QStringList{"❌ No data received"};
    // Text in place of the list is a type mismatch; it is not tried as base64.
    QTest::newRow("text for bytes") << FakeReply::json(200, R"({"file":"JVBE"})") << false << QByteArray()
                                    << QStringList{
                                           "❌ Decoding Error loading PDF: typeMismatch: Expected to decode "
                                           "Array but found a string instead. (coding path: file)"};
}

void TestAPIRequest::pdfReplies()
{
    QFETCH(FakeReply, reply);
    QFETCH(bool, ok);
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    // The path has a plain @ because the client sends it unescaped, as emailInPaths shows.
    server->route("GET", "/curriculums/ana@correo.es/file", reply);
    Result<tl::expected<std::optional<QByteArray>, APIError>> result;
    api->fetchPDF(QStringLiteral("ana@correo.es"), result.completion());
    QTRY_COMPARE(result.calls, 1);
    QCOMPARE(result.value->has_value(), ok);
    if (ok) {
        // Three layers: the Result's optional says the call has answered, the expected says it
        // went well, and the inner optional says there is a PDF. Three stars are needed to reach
        // the bytes.
        QCOMPARE((*result.value)->has_value(), !bytes.isEmpty());
        if (!bytes.isEmpty())
            QCOMPARE(***result.value, bytes);
    }
    QCOMPARE(console->lines(), lines);
}

void TestAPIRequest::emailInPaths_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QByteArray>("encoded");
    QTest::newRow("plain") << "ana+cv@correo.es" << QByteArray("ana+cv@correo.es");
    QTest::newRow("space") << "ana perez@correo.es" << QByteArray("ana%20perez@correo.es");
    // Escapes are made from UTF-8, so each of the two accented letters becomes two of them: C3 B1
    // for ñ and C3 A1 for á.
    QTest::newRow("accent") << "añá@correo.es" << QByteArray("a%C3%B1%C3%A1@correo.es");
    // A bare ? or # would end the path and a bare % would be read as the start of an escape, so
    // they become %3F, %23 and %25. The slash goes through as it is.
    QTest::newRow("slash kept, query and fragment escaped")
        << "a/b?c#d%e@x.es" << QByteArray("a/b%3Fc%23d%25e@x.es");
}

void TestAPIRequest::emailInPaths()
{
    QFETCH(QString, email);
    QFETCH(QByteArray, encoded);
    // The replies do not matter here, only the two requests that reach the server.
    api->fetchPDF(email, [](auto) {});
    api->deleteResume(email);
    QTRY_COMPARE(server->requests().size(), 2);
    QCOMPARE(server->requests().at(0).target, "/curriculums/" + encoded + "/file");
    QCOMPARE(server->requests().at(1).method, QByteArray("DELETE"));
    QCOMPARE(server->requests().at(1).target, "/curriculums/" + encoded);
    const QByteArray body = server->requests().at(1).body;
    // The body of a delete is a bare JSON string. It is wrapped in brackets so that Qt's parser,
    // which expects an array or object at the top, can read it; the email in it is not
    // percent-encoded.
    QCOMPARE(QJsonDocument::fromJson("[" + body + "]").array().at(0).toString(), email);
}

void TestAPIRequest::insert_data()
{
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("lines");

    // The table is filled before init has started the server for a row, so the address is not
    // known yet. %1 keeps its place until insert puts it in.
    const QString attempt =
        QStringLiteral("📤 Attempting to insert resume for ana+cv@correo.es to %1/curriculums");
    const QByteArray echo = sampleRecord()->toDBRecord().toJsonBytes();
    QJsonObject nested = sampleRecord()->toDBRecord().toJson();
    // insert replaces the text under the same key, so this echo differs from the good one only in
    // giving the CV data as an object.
    nested.insert(QStringLiteral("jsonCVData"), QJsonDocument::fromJson(cv).object());

    QTest::newRow("201") << FakeReply::json(201, echo) << true
                         << QStringList{attempt, "✅ Successfully inserted resume for ana+cv@correo.es"};
    // Only 201 counts as inserted: the echo here is the same good one as above and the call still
    // fails.
    QTest::newRow("200") << FakeReply::json(200, echo) << false
                         << QStringList{attempt, "❌ Expected statusCode: 201, got 200",
                                        "❌ Server response: " + QString::fromUtf8(echo)};
    QTest::newRow("201 without body")
        << FakeReply::empty(201) << false << QStringList{attempt, "❌ Empty response data == nil"};
    QTest::newRow("201 with nested CV data")
        << FakeReply::json(201, QJsonDocument(nested).toJson(QJsonDocument::Compact)) << false
        << QStringList{attempt,
                       "❌ Failed to decode response: typeMismatch: Expected to decode String but found an "
                       "object instead. (coding path: jsonCVData)"};
    // One line is listed although two are written. The text of the second can vary, so insert
    // checks it separately.
    QTest::newRow("cut") << FakeReply::cut() << false << QStringList{attempt};
}

void TestAPIRequest::insert()
{
    QFETCH(FakeReply, reply);
    QFETCH(bool, ok);
    QFETCH(QStringList, lines);
    server->route("POST", "/curriculums", reply);
    Result<tl::expected<DBRecord, APIError>> result;
    api->insertResume(*sampleRecord(), result.completion());
    QTRY_COMPARE(result.calls, 1);
    QCOMPARE(result.value->has_value(), ok);
    QStringList expected = lines;
    expected[0] = expected[0].arg(server->baseUrl());
    // Found by its tag, so the name in the table and the one here must change together.
    if (QByteArray(QTest::currentDataTag()) == "cut") {
        QCOMPARE(console->lines().size(), 2);
        QCOMPARE(console->lines().at(0), expected.at(0));
        QVERIFY(console->lines().at(1).startsWith(QStringLiteral("❌ Network Error in insertResume: ")) ||
                console->lines().at(1) == QStringLiteral("❌ Invalid response type in insertResume"));
        return;
    }
    QCOMPARE(console->lines(), expected);
    // The table has no column for the error, so a failed row may end as a responseProblem or as a
    // decodingProblem.
    if (ok)
        QCOMPARE((*result.value)->email, QStringLiteral("ana+cv@correo.es"));
    else if (result.value->error() != APIError::responseProblem)
        QCOMPARE(result.value->error(), APIError::decodingProblem);
}

void TestAPIRequest::insertBody()
{
    api->insertResume(*sampleRecord(), [](auto) {});
    api->insertResume(*sampleRecord(QByteArray("%PDF-1.7")), [](auto) {});
    QTRY_COMPARE(server->requests().size(), 2);
    const QJsonObject without = QJsonDocument::fromJson(server->requests().at(0).body).object();
    const QJsonObject with = QJsonDocument::fromJson(server->requests().at(1).body).object();
    QVERIFY(!without.contains(u"file"));
    // 8 bytes make two full groups of three and a rest of two, so 12 characters with one = at the
    // end.
    QCOMPARE(with.value(u"file").toString(), QStringLiteral("JVBERi0xLjc="));
    QCOMPARE(
        with.value(u"jsonCVData").toString(),
        QStringLiteral(R"({"gender":"Femenino","softSkills":[],"techSkills":["Figma"],"languages":[]})"));
    // QJsonObject gives its keys in sorted order, hence the alphabetical list. Comparing the whole
    // list also catches a member that should not be sent.
    QCOMPARE(with.keys(), (QStringList{"email", "file", "invitationMail", "jsonCVData", "name", "profession",
                                       "summarizedText"}));
}

void TestAPIRequest::deleteReplies_data()
{
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<QString>("line");
    QTest::addColumn<APIRequest::DeleteOutcome>("outcome");
    using Outcome = APIRequest::DeleteOutcome;
    // 204 is the one status in this table that counts as deleted; a 200 is a failure even though
    // it reports success in HTTP terms.
    QTest::newRow("204") << FakeReply::empty(204) << "Resume deleted successfully from database"
                         << Outcome::deleted;
    QTest::newRow("200") << FakeReply::json(200, "{}") << "Failure! Record could not be deleted"
                         << Outcome::failed;
    // The service holds nothing under the address: the caller may treat it as gone.
    QTest::newRow("404") << FakeReply::json(404, "{}") << "Failure! Record could not be deleted"
                         << Outcome::notHeld;
    // Writes the same line as the 404 above, so only the outcome tells a caller the two apart.
    QTest::newRow("500") << FakeReply::json(500, "{}") << "Failure! Record could not be deleted"
                         << Outcome::failed;
    QTest::newRow("cut") << FakeReply::cut() << "Failure! Record could not be deleted" << Outcome::failed;
}

void TestAPIRequest::deleteReplies()
{
    QFETCH(FakeReply, reply);
    QFETCH(QString, line);
    QFETCH(APIRequest::DeleteOutcome, outcome);
    server->route("DELETE", "/curriculums/ana@correo.es", reply);
    // The completion is optional; given, it comes once, after the line.
    api->deleteResume(QStringLiteral("ana@correo.es"));
    // Keeps each outcome with the number of lines written at that moment, which is how the order
    // of line and completion can be checked afterwards.
    QList<std::pair<APIRequest::DeleteOutcome, int>> outcomes;
    api->deleteResume(QStringLiteral("ana@correo.es"), [&](APIRequest::DeleteOutcome result) {
        outcomes.append({result, int(console->lines().size())});
    });
    // Nothing has gone through the event loop yet, so a completion seen here would have run inside
    // the call.
    QVERIFY(outcomes.isEmpty());
    QTRY_COMPARE(console->lines().size(), 2);
    QCOMPARE(console->lines().at(0), line);
    QCOMPARE(console->lines().at(1), line);
    QTRY_COMPARE(outcomes.size(), 1);
    QCOMPARE(outcomes.at(0).first, outcome);
    // At least 1 and not 2: the two deletes are under way together, and this one may finish first,
    // with only its own line written.
    QVERIFY(outcomes.at(0).second >= 1);
    QTest::qWait(20);
    QCOMPARE(outcomes.size(), 1);
    QCOMPARE(server->requests().at(0).body, QByteArray(R"("ana@correo.es")"));
}

void TestAPIRequest::search_data()
{
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<int>("rows"); // -1 for a failure
    // Read only when rows is -1; in the rows that succeed the value is a filler.
    QTest::addColumn<APIError>("error");
    const QByteArray rowJson = R"({"name":"A","profession":"P","email":"e","summarizedText":"S",)"
                               R"("invitationMail":"I","jsonCVData":)" +
                               cv + R"(,"score":100.0})";
    QTest::newRow("rows") << FakeReply::json(200,
                                             R"({"sql":"select","result":[)" + rowJson + "," + rowJson + "]}")
                          << 2 << APIError::responseProblem;
    QTest::newRow("no rows") << FakeReply::json(200, R"({"sql":"select","result":[]})") << 0
                             << APIError::responseProblem;
    QTest::newRow("400") << FakeReply::json(400, R"({"error":"no such column"})") << -1
                         << APIError::responseProblem;
    QTest::newRow("no body") << FakeReply::empty(200) << -1 << APIError::responseProblem;
    // Valid JSON under a good status, but without the expected members, so this is the case that
    // ends as a decodingProblem.
    QTest::newRow("not the shape") << FakeReply::json(200, R"({"rows":[]})") << -1
                                   << APIError::decodingProblem;
}

void TestAPIRequest::search()
{
    QFETCH(FakeReply, reply);
    QFETCH(int, rows);
    QFETCH(APIError, error);
    server->route("POST", "/curriculums/search", reply);
    // The doubled quotation mark is how SQL writes one inside a string. The text must reach the
    // service unchanged, with both of them.
    const QString sql = QStringLiteral("select name from curriculums where x = 'O''Brien'");
    Result<tl::expected<std::shared_ptr<IdentifiableSearchResponse>, APIError>> result;
    api->searchResumes(sql, result.completion());
    QTRY_COMPARE(result.calls, 1);
    // Compares whole objects, so the body must hold sql and nothing else.
    QCOMPARE(QJsonDocument::fromJson(server->requests().at(0).body).object(), (QJsonObject{{"sql", sql}}));
    if (rows < 0) {
        QCOMPARE(result.value->error(), error);
    } else {
        QVERIFY(result.value->has_value());
        QCOMPARE((**result.value)->result.size(), rows);
    }
    // Holds for the failures in the table as well: a search reports them through its completion
    // alone.
    QVERIFY(console->lines().isEmpty());
}

void TestAPIRequest::repliesPastTheLimitAreCutOff_data()
{
    QTest::addColumn<QByteArray>("call");
    QTest::addColumn<FakeReply>("reply");
    // Empty for the search, which writes no line of its own; the console is then not compared.
    QTest::addColumn<QString>("networkLine");
    // The comma at the end lets the row be repeated after the opening bracket and still read as a
    // list that goes on.
    const QByteArray row = listRow("ana") + ",";
    QTest::newRow("list without end") << QByteArray("list") << FakeReply::endless("{\"response\":[", row)
                                      << QStringLiteral("❌ Network Error: ");
    // No row is ever finished here, so a limit that counted rows would not stop it; the bytes have
    // to be counted.
    QTest::newRow("list without end, one row that never ends")
        << QByteArray("list") << FakeReply::endless("{\"response\":[{\"name\":\"", "aaaaaaaa")
        << QStringLiteral("❌ Network Error: ");
    // This reply does end and is valid, yet it is cut off all the same for being larger than the
    // limit.
    QTest::newRow("list longer than the limit")
        << QByteArray("list") << FakeReply::json(200, longList(40'000))
        << QStringLiteral("❌ Network Error: ");
    QTest::newRow("PDF without end") << QByteArray("pdf") << FakeReply::endless("{\"file\":[", "37,80,68,70,")
                                     << QStringLiteral("❌ Network Error loading PDF for ana@correo.es: ");
    QTest::newRow("search without end")
        << QByteArray("search") << FakeReply::endless("{\"sql\":\"\",\"result\":[", row) << QString();
}

// A broken or hostile service that sends without end, or more than the client may hold:
// the reply is cut off at the limit and ends as a network failure.
void TestAPIRequest::repliesPastTheLimitAreCutOff()
{
    QFETCH(QByteArray, call);
    QFETCH(FakeReply, reply);
    QFETCH(QString, networkLine);
    constexpr qint64 limit = 4 * 1024 * 1024;
    // Guards the table: if listRow wrote fewer than about 105 bytes a row, 40'000 rows would fit
    // in 4194304 bytes and that case would test nothing.
    QVERIFY(longList(40'000).size() > limit);
    api->setMaximumReplySize(limit);
    // The same reply is set for the three paths, and call decides which of them is used.
    server->route("GET", "/curriculums", reply);
    server->route("GET", "/curriculums/ana@correo.es/file", reply);
    server->route("POST", "/curriculums/search", reply);
    int calls = 0;
    std::optional<APIError> error;
    // Generic because the three calls complete with different value types but share the error
    // type. An unexpected success is counted too, but leaves error empty, so the comparison fails.
    const auto failed = [&calls, &error](auto result) {
        ++calls;
        if (!result)
            error = result.error();
    };
    if (call == "list")
        api->loadResumes(failed);
    else if (call == "pdf")
        api->fetchPDF(QStringLiteral("ana@correo.es"), failed);
    else
        api->searchResumes(QStringLiteral("SELECT 1"), failed);
    QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 20'000);
    QCOMPARE(error, APIError::responseProblem);
    if (!networkLine.isEmpty()) {
        QCOMPARE(console->lines(),
                 QStringList{networkLine +
                             QStringLiteral("The reply was cut off: it is larger than the 4194304 bytes a "
                                            "reply may hold")});
    }
    QTest::qWait(50);
    QCOMPARE(calls, 1);
}

// A name of 30 MB reaches no view: the texts of a record are cut when the list is read.
void TestAPIRequest::hugeTextsAreCutWhenRead()
{
    // One byte is one character here, so the lengths below can be counted either way.
    const QByteArray hugeName(30 * 1024 * 1024, 'n');
    // The name also makes the email, so this row exceeds 60 MB. No maximum is set in this test, so
    // the client's default has to let such a reply through.
    QByteArray hugeRow = listRow(hugeName);
    // 100'000 characters are more than the 65'536 kept of a profession, and the 2 MB summary on
    // the next line is twice the 1'048'576 characters kept of it.
    hugeRow.replace(QByteArray(R"("Diseñadora")"), QByteArray("\"" + QByteArray(100'000, 'p') + "\""));
    hugeRow.replace(QByteArray(R"("Resumen")"), QByteArray("\"" + QByteArray(2 * 1024 * 1024, 's') + "\""));
    server->route("GET", "/curriculums",
                  FakeReply::json(200, "{\"response\":[" + hugeRow + "," + listRow("eva") + "]}"));
    Result<tl::expected<QList<DBRecordPtr>, APIError>> result;
    api->loadResumes(result.completion());
    QTRY_COMPARE_WITH_TIMEOUT(result.calls, 1, 20'000);
    QVERIFY(result.value && *result.value);
    const QList<DBRecordPtr>& records = **result.value;
    QCOMPARE(records.size(), 2);
    // Equality with a string of the exact length shows that the text is cut there, neither emptied
    // nor refused.
    QCOMPARE(records.at(0)->name(), QString(64 * 1024, u'n'));
    QCOMPARE(records.at(0)->profession(), QString(64 * 1024, u'p'));
    QCOMPARE(records.at(0)->summarizedText(), QString(1024 * 1024, u's'));
    // The row after the huge one is still read in full, so the cut does not disturb where rows
    // begin and end.
    QCOMPARE(records.at(1)->name(), QStringLiteral("eva"));
}

// Starts a QCoreApplication, which gives the event loop the network needs without a display.
QTEST_GUILESS_MAIN(TestAPIRequest)
#include "tst_apirequest.moc"
