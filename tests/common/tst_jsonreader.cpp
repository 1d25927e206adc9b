/*
 * Checks that JSON read through JsonReader gives the right values, or one error telling what went
 * wrong and where. The reader is used without a check after each read: readers handed out for
 * members and list items report to the one that parsed the body, which is asked once at the end.
 * So the order of the reads decides which error is kept when a body has several faults. Most tests
 * go through readRows, which reads a small nested record; byte lists are read straight from the
 * parsed body.
 */
#include "common/jsonreader.h"

#include <QTest>

using Kind = JsonDecodeError::Kind;
// Makes the enum a metatype, which the test table's columns and QFETCH work with.
Q_DECLARE_METATYPE(JsonDecodeError::Kind)

class TestJsonReader : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void failures_data();
    void failures();
    void firstFailureWins();
    void optionalMembers();
    void byteLists_data();
    void byteLists();
};

// One member of each kind: a required text, an optional one, and a list inside a nested object.
struct Row
{
    QString name;
    std::optional<QString> mail;
    QStringList skills;
};

static JsonResult<QList<Row>> readRows(const QByteArray& body)
{
    const JsonReader r = JsonReader::parse(body);
    // The braces evaluate their items from left to right, so name is read before mail and mail
    // before skills. firstFailureWins counts on that order.
    QList<Row> rows = r.member(u"response").map([](const JsonReader& row) {
        return Row{row.string(u"name"), row.optionalString(u"mail"), row.member(u"cv").stringList(u"skills")};
    });
    // The rows may hold filler for members that failed; result() hands them out only if nothing
    // did, and otherwise gives the error.
    return r.result(rows);
}

void TestJsonReader::failures_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("detail"); // key or expected type

    const QByteArray ok = R"({"name":"a","cv":{"skills":[]}})";
    // A good row comes first, so the path has to name index 1 and not just the first item.
    QTest::newRow("missing key") << QByteArray(R"({"response":[)" + ok + R"(,{"cv":{"skills":[]}}]})")
                                 << Kind::keyNotFound << "response[1].name"
                                 << "name";
    // A null is told apart from a missing key: the key is there, but has no String.
    QTest::newRow("null") << QByteArray(R"({"response":[{"name":null,"cv":{"skills":[]}}]})")
                          << Kind::valueNotFound << "response[0].name"
                          << "String";
    QTest::newRow("type mismatch in list")
        << QByteArray(R"({"response":[{"name":"a","cv":{"skills":["x",3]}}]})") << Kind::typeMismatch
        << "response[0].cv.skills[1]"
        << "String";
    QTest::newRow("text where a list is expected")
        << QByteArray(R"({"response":"nope"})") << Kind::typeMismatch << "response"
        << "Array";
    QTest::newRow("not json") << QByteArray("<html>") << Kind::dataCorrupted << ""
                              << "";
    // 42 is JSON by the standard, yet the reader wants an object or an array at the top.
    QTest::newRow("top-level scalar") << QByteArray("42") << Kind::dataCorrupted << ""
                                      << "";
    QTest::newRow("empty body") << QByteArray() << Kind::dataCorrupted << ""
                                << "";
}

void TestJsonReader::failures()
{
    QFETCH(QByteArray, body);
    QFETCH(Kind, kind);
    QFETCH(QString, path);
    QFETCH(QString, detail);

    const auto rows = readRows(body);
    QVERIFY(!rows);
    QCOMPARE(rows.error().kind, kind);
    QCOMPARE(rows.error().codingPath, path);
    QVERIFY(!rows.error().context.isEmpty());
    // Only one of key and expected type belongs to each kind. Corrupted data has neither, so its
    // detail column stays empty and is not looked at.
    if (kind == Kind::keyNotFound)
        QCOMPARE(rows.error().key, detail);
    else if (kind != Kind::dataCorrupted)
        QCOMPARE(rows.error().expectedType, detail);
}

void TestJsonReader::firstFailureWins()
{
    // The row has two faults, no name and a number among the skills; the name is read first, so
    // its error must stay.
    const auto rows = readRows(R"({"response":[{"cv":{"skills":[1]}}]})");
    QVERIFY(!rows);
    QCOMPARE(rows.error().kind, Kind::keyNotFound);
    QCOMPARE(rows.error().codingPath, QStringLiteral("response[0].name"));
}

void TestJsonReader::optionalMembers()
{
    const auto rows = readRows(
        R"({"response":[{"name":"a","cv":{"skills":["x"]}},{"name":"b","mail":null,"cv":{"skills":[]}},)"
        R"({"name":"c","mail":"m","cv":{"skills":[]}}]})");
    QVERIFY(rows);
    QCOMPARE(rows->size(), 3);
    // The first row has no mail key and the second a null one; both mean no mail and neither is an
    // error.
    QVERIFY(!rows->at(0).mail);
    QVERIFY(!rows->at(1).mail);
    QCOMPARE(rows->at(2).mail.value(), QStringLiteral("m"));
    QCOMPARE(rows->at(0).skills, QStringList{QStringLiteral("x")});

    // An optional member of the wrong type is still a failure.
    const auto bad = readRows(R"({"response":[{"name":"a","mail":7,"cv":{"skills":[]}}]})");
    QVERIFY(!bad);
    QCOMPARE(bad.error().kind, Kind::typeMismatch);
    QCOMPARE(bad.error().codingPath, QStringLiteral("response[0].mail"));
}

void TestJsonReader::byteLists_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("bytes");
    // 37 and 80 are % and P. The length is given because of the zero byte among the four.
    QTest::newRow("bytes") << QByteArray(R"({"file":[37,80,0,255]})") << true << QByteArray("%P\0\xff", 4);
    QTest::newRow("empty") << QByteArray(R"({"file":[]})") << true << QByteArray("");
    // 256 is the first number too large for a byte.
    QTest::newRow("256") << QByteArray(R"({"file":[1,256]})") << false << QByteArray();
    QTest::newRow("negative") << QByteArray(R"({"file":[-1]})") << false << QByteArray();
    QTest::newRow("fraction") << QByteArray(R"({"file":[1.5]})") << false << QByteArray();
    QTest::newRow("text") << QByteArray(R"({"file":["a"]})") << false << QByteArray();
}

void TestJsonReader::byteLists()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    QFETCH(QByteArray, bytes);
    const JsonReader r = JsonReader::parse(body);
    const auto file = r.optionalByteList(u"file");
    QCOMPARE(r.ok(), ok);
    if (ok) {
        // An empty list is a value, not a missing member, so the optional must be filled even with
        // no bytes.
        QVERIFY(file.has_value());
        QCOMPARE(*file, bytes);
    } else {
        // The path must lead to the item, not just to the list.
        QVERIFY(r.error()->codingPath.startsWith(QStringLiteral("file[")));
    }
}

QTEST_GUILESS_MAIN(TestJsonReader)
#include "tst_jsonreader.moc"
