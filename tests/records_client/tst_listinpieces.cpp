// The candidate list as the records service streams it, in chunks that end anywhere:
// the records, the errors and the console lines are those of the same body sent whole.
#include "clientfixture.h"
#include "listedrecords.h"

#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

Q_DECLARE_METATYPE(APIError)

class TestListInPieces : public QObject, private ClientFixture
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void thePiecesArriveApart();
    void rowsWhereverThePiecesEnd_data();
    void rowsWhereverThePiecesEnd();
    void repliesAsWhenSentWhole_data();
    void repliesAsWhenSentWhole();
    void cutOffReply();
    void clientGoneWhileTheListArrives();
    void clientDroppedByItsCompletion_data();
    void clientDroppedByItsCompletion();
};

namespace {

QByteArray row(int i, const QByteArray& omit = {})
{
    QByteArray out =
        "{\"name\":\"Ana " + QByteArray::number(i) + R"( \"Núñez\" 𝄞","profession":"Diseñadora",)" +
        "\"email\":\"a" + QByteArray::number(i) + "@x.es\"," +
        R"("summarizedText":"dice \"hola\" ], {no} [sí\\","invitationMail":"Estimada \u00c1na\n",)"
        R"("jsonCVData":{"gender":"Femenino","softSkills":["Empatía"],"techSkills":["C++","Qt {6}"],)"
        R"("languages":["Español","Inglés"]}})";
    if (!omit.isEmpty()) {
        // Removes from the key's opening quote through the comma before the next key: without
        // "summarizedText", the profession and the email are followed directly by
        // "invitationMail". This suits a member with a plain text value and another member after
        // it; inside an array or object the first ," would come too early.
        const qsizetype at = out.indexOf(QByteArray("\"" + omit + "\""));
        out.remove(at, out.indexOf(",\"", at) + 1 - at);
    }
    return out;
}

// With the default badAt of -1 no row matches, so omit has no effect. Otherwise just the row at
// badAt, counted from 0, loses the key, and the rest stay good.
QByteArray list(int count, int badAt = -1, const QByteArray& omit = {})
{
    QByteArray out = "{\"response\":[";
    for (int i = 0; i < count; ++i)
        out += (i ? "," : "") + row(i, i == badAt ? omit : QByteArray());
    return out + "]}";
}

// The cuts are byte offsets in rising order, and the end of the body is not one: every(4, 10)
// gives 4 and 8, so pieces of 4, 4 and 2 bytes. A step as large as the body gives no cut at all.
// The step must be above zero, or the loop does not end.
QList<qsizetype> every(qsizetype step, qsizetype size)
{
    QList<qsizetype> cuts;
    for (qsizetype at = step; at < size; at += step)
        cuts.append(at);
    return cuts;
}

// Keeps what a load answered and how often. An empty result means no answer yet, which is
// different from an answer holding an error; so *result is the expected value and **result the
// list of records.
struct Loaded
{
    int calls = 0;
    std::optional<tl::expected<QList<DBRecordPtr>, APIError>> result;
    APIRequest::LoadCompletion completion()
    {
        // The lambda writes through this, so the Loaded must stay where it is, neither moved nor
        // destroyed, for as long as the completion may still be called.
        return [this](tl::expected<QList<DBRecordPtr>, APIError> r) {
            ++calls;
            result = std::move(r);
        };
    }
};

} // namespace

// Qt Test runs this before each test function and before each of its data rows; when it fails, the
// test body is skipped.
void TestListInPieces::init()
{
    QVERIFY(startClient());
}

// Also runs after a test that failed or that has already reset api.
void TestListInPieces::cleanup()
{
    stopClient();
}

void TestListInPieces::thePiecesArriveApart()
{
    // What every test here rests on: the fake service sends the pieces apart, as the
    // records service writes a long list, and the client has a piece before the next
    // one is sent.
    const QByteArray body = list(3);
    // Two cuts make three pieces of about a third each, and the 200 ms pause gives the client time
    // to read one before the next is written.
    const QList<qsizetype> cuts{body.size() / 3, body.size() * 2 / 3};
    server->route("GET", "/curriculums", FakeReply::json(200, body).inPieces(cuts, 200));
    QNetworkReply* reply = network->get(QNetworkRequest(QUrl(server->baseUrl() + "/curriculums")));
    QByteArray received;
    QList<qsizetype> arrivals; // the bytes received so far, at each arrival
    connect(reply, &QNetworkReply::readyRead, this, [&] {
        received += reply->readAll();
        arrivals.append(received.size());
    });
    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 10'000);
    // Takes in whatever was still unread when the reply finished, so the comparison below covers
    // the full body.
    received += reply->readAll();
    reply->deleteLater();
    QCOMPARE(received, body);
    QVERIFY(!arrivals.isEmpty());
    // If the first two pieces had been joined on the way, the first arrival would hold more bytes
    // than the first cut.
    QCOMPARE(arrivals.first(), cuts.first());
}

void TestListInPieces::rowsWhereverThePiecesEnd_data()
{
    QTest::addColumn<QList<qsizetype>>("cuts");
    const QByteArray body = list(3);
    // Offsets count bytes of UTF-8, not characters, and start from the first occurrence, which
    // lies in row 0.
    auto after = [&](const QByteArray& text, qsizetype into) { return body.indexOf(text) + into; };
    // Five bytes are {"res, so the name of the list itself is split.
    QTest::newRow("inside the key") << QList<qsizetype>{5};
    QTest::newRow("inside a text") << QList<qsizetype>{after("Diseñadora", 3)};
    // The backslash ends one piece and the quote it escapes begins the next; taken alone, that
    // quote would seem to end the text.
    QTest::newRow("inside an escape") << QList<qsizetype>{after("\\\"hola", 1)};
    QTest::newRow("inside a \\u escape") << QList<qsizetype>{after("\\u00c1", 3)};
    // The ñ has two bytes and is cut between them. The 𝄞 has four and is cut after the second and
    // the third, so it is spread over three pieces.
    QTest::newRow("inside a multi-byte character")
        << QList<qsizetype>{after("ñ", 1), after("𝄞", 2), after("𝄞", 3)};
    // In }},{ offset 2 is before the comma and offset 3 after it, which makes the comma a piece of
    // its own.
    QTest::newRow("between rows") << QList<qsizetype>{after("}},{", 2), after("}},{", 3)};
    QTest::newRow("before the closing ]}") << QList<qsizetype>{body.size() - 2};
    QTest::newRow("between ] and }") << QList<qsizetype>{body.size() - 1};
    QTest::newRow("every 7 bytes") << every(7, body.size());
}

void TestListInPieces::rowsWhereverThePiecesEnd()
{
    QFETCH(QList<qsizetype>, cuts);
    const QByteArray body = list(3);
    server->route("GET", "/curriculums", FakeReply::json(200, body).inPieces(cuts, 10));
    // The whole reading would give the same records: only the client tells which read them.
    QSignalSpy streamed(api.get(), &APIRequest::listReadWhileArriving);
    Loaded loaded;
    api->loadResumes(loaded.completion());
    QTRY_COMPARE_WITH_TIMEOUT(loaded.calls, 1, 10'000);
    QVERIFY(*loaded.result);
    QCOMPARE(streamed.count(), 1);
    QCOMPARE(streamed.at(0).at(0).value<qsizetype>(), 3);
    QCOMPARE(listedFields(**loaded.result), wholeListFields(body));
    QCOMPARE(loaded.result->value().size(), 3);
    QCOMPARE(console->lines(),
             (QStringList{QStringLiteral("ℹ️ HTTP Status Code: 200"),
                          QStringLiteral("ℹ️ Received data: %1 bytes").arg(body.size())}));
    // Leaves the event loop running a little longer, so that a second call of the completion would
    // show.
    QTest::qWait(50);
    QCOMPARE(loaded.calls, 1);
}

void TestListInPieces::repliesAsWhenSentWhole_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    // The fault sits in row 450 of 600, so many good rows have arrived before it is met.
    QTest::newRow("a key missing deep in the list") << 200 << list(600, 450, "summarizedText");
    // In row 3 the start of the name becomes 7,"x":" and the rest of the old text turns into the
    // value of x: the JSON stays valid, but the name is a number. Row 13 does not match, since the
    // pattern begins with the opening quote.
    QTest::newRow("a text of another type") << 200 << list(20).replace("\"Ana 3", "7,\"x\":\"");
    // The closing ]} is taken off and put back after a bare 7, so the last element is a number
    // following 20 good records.
    QTest::newRow("a row that is not an object") << 200 << list(20).chopped(2) + ",7]}";
    QTest::newRow("not JSON") << 200 << list(20).chopped(1);
    QTest::newRow("not UTF-8") << 200 << list(20).replace("Núñez", "N\xff\xfez");
    QTest::newRow("no list") << 200 << QByteArray(R"({"response":null})");
    QByteArray first = list(20);
    // The body now begins {"n":1,"response":[ and the list is no longer the first member.
    first.insert(1, "\"n\":1,");
    QTest::newRow("another member first, every row good") << 200 << first;
    // The row added above holds its own copy of the body, so this change reaches only the next
    // one. It turns the email of row 5 into a number.
    first.replace("\"a5@x.es\"", "5");
    QTest::newRow("another member first, a bad row") << 200 << first;
    QTest::newRow("an error status") << 500 << QByteArray(R"({"error":"database is down"})");
}

// Loads the same body twice, first in one go and then in pieces, and takes the first outcome as
// the expected one. No expected error or console line is written down here, so the test holds
// whatever the whole reading answers.
void TestListInPieces::repliesAsWhenSentWhole()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);

    server->route("GET", "/curriculums", FakeReply::json(status, body));
    Loaded whole;
    api->loadResumes(whole.completion());
    QTRY_COMPARE_WITH_TIMEOUT(whole.calls, 1, 10'000);
    const QStringList wholeLines = console->lines();
    // Without this the lines of the first load would be counted among those of the second.
    console->clear();

    // A body shorter than 997 bytes, such as {"response":null} with its 17, gets no cut and goes
    // out in one piece again.
    server->route("GET", "/curriculums", FakeReply::json(status, body).inPieces(every(997, body.size()), 5));
    QSignalSpy streamed(api.get(), &APIRequest::listReadWhileArriving);
    Loaded pieces;
    api->loadResumes(pieces.completion());
    QTRY_COMPARE_WITH_TIMEOUT(pieces.calls, 1, 10'000);
    QCOMPARE(console->lines(), wholeLines);
    // Must come before the branch: it ensures both results hold a value or both an error, so the
    // reads below are valid.
    QCOMPARE(pieces.result->has_value(), whole.result->has_value());
    if (*whole.result)
        QCOMPARE(listedFields(**pieces.result), listedFields(**whole.result));
    else
        QCOMPARE(pieces.result->error(), whole.result->error());
    QVERIFY2(streamed.isEmpty(), "a body of another shape was taken for a list read as it arrived");
    QTest::qWait(50);
    QCOMPARE(pieces.calls, 1);
}

void TestListInPieces::cutOffReply()
{
    const QByteArray body = list(600);
    // The 600 rows come to between 150'000 and 200'000 bytes, so the cuts fall at 50'000, 100'000
    // and 150'000 and the connection ends before the fourth piece.
    server->route("GET", "/curriculums",
                  FakeReply::json(200, body).inPieces(every(50'000, body.size()), 5).cutBeforeLastPiece());
    Loaded loaded;
    api->loadResumes(loaded.completion());
    QTRY_COMPARE_WITH_TIMEOUT(loaded.calls, 1, 10'000);
    QCOMPARE(loaded.result->error(), APIError::responseProblem);
    // The network error is the one line: neither a status nor a byte count is printed for a reply
    // that broke off.
    QCOMPARE(console->lines().size(), 1);
    QVERIFY2(console->lines().at(0).startsWith(QStringLiteral("❌ Network Error: ")),
             qPrintable(console->lines().at(0)));
    QTest::qWait(100); // the rows read so far come back to nobody
    QCOMPARE(loaded.calls, 1);
}

void TestListInPieces::clientGoneWhileTheListArrives()
{
    // The list is this long so that reading its rows takes real time as well as sending them.
    const QByteArray body = list(20'000);
    server->route("GET", "/curriculums",
                  FakeReply::json(200, body).inPieces(every(body.size() / 10, body.size()), 40));
    // The 150 ms count from the arrival of the request. About ten pauses of 40 ms make the sending
    // last some 400 ms, so the client goes while pieces are still due.
    connect(server.get(), &FakeHttpServer::requestReceived, this,
            [this] { QTimer::singleShot(150, this, [this] { api.reset(); }); });
    int calls = 0;
    api->loadResumes([&](tl::expected<QList<DBRecordPtr>, APIError>) { ++calls; });
    QTRY_VERIFY_WITH_TIMEOUT(!api, 10'000);
    QTest::qWait(600); // past the last piece, and past the rows on the pool
    QCOMPARE(calls, 0);
}

void TestListInPieces::clientDroppedByItsCompletion_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("read as it arrives") << list(2000);
    // The number in place of row 5's email keeps the list from being accepted as it arrives, which
    // leads to the other way of reading.
    QTest::newRow("read whole") << list(2000).replace("\"a5@x.es\"", "5");
}

void TestListInPieces::clientDroppedByItsCompletion()
{
    // The records client may go in the completion itself, from either way of reading.
    QFETCH(QByteArray, body);
    server->route("GET", "/curriculums",
                  FakeReply::json(200, body).inPieces(every(body.size() / 4, body.size()), 5));
    int calls = 0;
    api->loadResumes([&](tl::expected<QList<DBRecordPtr>, APIError>) {
        ++calls;
        // Destroys the client while its own call to the completion is still on the stack.
        api.reset();
    });
    QTRY_VERIFY_WITH_TIMEOUT(!api, 10'000);
    QTest::qWait(50);
    QCOMPARE(calls, 1);
}

QTEST_MAIN(TestListInPieces)
#include "tst_listinpieces.moc"
