// Long replies read row by row: the search reply through the row splitter gives what
// reading it whole gives, and every failure is reported as the whole reading reports it.
#include "records/jsonarrayrows.h"
#include "records/searchresponse.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

// Declared before the test data: moc loses its way in some of its raw string literals.
class TestJsonArrayRows : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void searchReplyShapes_data();
    void searchReplyShapes();
    void splitterFindsTheArray();
    void splitterCutsEscapedTexts();
};

namespace {

// The score is inserted as raw JSON, so a caller can pass a value of the wrong type. The summary
// holds quotation marks and brackets that must not count as structure, and ends in an escaped
// backslash, so the quotation mark after it does close the text.
QByteArray row(int i, const QByteArray& score = "87.5")
{
    return R"({"name":"Ana )" + QByteArray::number(i) + R"(","profession":"P","email":"e)" +
           QByteArray::number(i) +
           R"(@x.es","summarizedText":"a \"quoted\" ], {tricky} [text\\","invitationMail":"I",)"
           R"("jsonCVData":{"gender":"Femenino","softSkills":[],"techSkills":["C++"],"languages":[]},"score":)" +
           score + "}";
}

// With badAt at -1 no index matches and all rows are good; otherwise that one row gets a text
// where its score should be a number.
QByteArray rows(int count, int badAt = -1)
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += (i ? "," : "") + row(i, i == badAt ? "\"high\"" : "87.5");
    return out;
}

} // namespace

void TestJsonArrayRows::searchReplyShapes_data()
{
    QTest::addColumn<QByteArray>("body");
    // The row count also decides which checks run: from 0 up the contents are compared, at -1 only
    // the path of the failure.
    QTest::addColumn<int>("rowCount"); // -1: the reply does not decode
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("failurePath");

    QTest::newRow("as the service writes it")
        << "{\"sql\":\"select 1\",\"result\":[" + rows(600) + "]}" << 600 << "select 1"
        << "";
    // Here sql follows the rows, and its text has escaped quotation marks and brackets of its own.
    QTest::newRow("rows first, pretty printed")
        << "{\n  \"result\" : [\n" + rows(3) + "\n  ] ,\n  \"sql\" : \"select \\\"x\\\" [1]\"\n}\n"
        << 3 << "select \"x\" [1]"
        << "";
    QTest::newRow("no rows") << QByteArray(R"({"sql":"s","result":[]})") << 0 << "s"
                             << "";
    QTest::newRow("other members kept apart")
        << R"({"took":{"ms":[1,2]},"sql":"s","result":[)" + rows(2) + "]}" << 2 << "s"
        << "";
    QTest::newRow("a key spelled with an escape")
        << "{\"sql\":\"s\",\"\\u0072esult\":[" + rows(2) + "]}" << 2 << "s"
        << "";
    // Which of the two lists counts is left to QJsonDocument: the expected number, 2 or 5, is
    // taken from a small document of the same shape instead of being written down.
    QTest::newRow("the key twice: as read whole")
        << "{\"sql\":\"s\",\"result\":[" + rows(2) + "],\"result\":[" + rows(5) + "]}"
        << int(QJsonDocument::fromJson("{\"result\":[1,2],\"result\":[1,2,3,4,5]}")["result"]
                   .toArray()
                   .size())
        << "s"
        << "";
    // The path has to give the position in the whole list, 450, even when the row is read on its
    // own.
    QTest::newRow("a bad row deep in the list")
        << "{\"sql\":\"s\",\"result\":[" + rows(600, 450) + "]}" << -1 << ""
        << "result[450].score";
    QTest::newRow("a number for a row") << "{\"sql\":\"s\",\"result\":[" + rows(2) + ",7]}" << -1 << ""
                                        << "result[2]";
    QTest::newRow("no sql") << "{\"result\":[" + rows(2) + "]}" << -1 << ""
                            << "sql";
    QTest::newRow("sql not text") << "{\"sql\":5,\"result\":[" + rows(2) + "]}" << -1 << ""
                                  << "sql";
    // Broken syntax belongs to no member, so the path is empty here and in the next row.
    QTest::newRow("cut short") << "{\"sql\":\"s\",\"result\":[" + rows(2) << -1 << ""
                               << "";
    QTest::newRow("garbage after") << "{\"sql\":\"s\",\"result\":[" + rows(2) + "]} x" << -1 << ""
                                   << "";
}

void TestJsonArrayRows::searchReplyShapes()
{
    QFETCH(QByteArray, body);
    QFETCH(int, rowCount);
    QFETCH(QString, sql);
    QFETCH(QString, failurePath);

    const auto decoded = SearchResponse::decode(body);
    if (rowCount < 0) {
        QVERIFY(!decoded);
        QCOMPARE(decoded.error().codingPath, failurePath);
        return;
    }
    QVERIFY2(decoded, decoded ? "" : qPrintable(decoded.error().description()));
    QCOMPARE(decoded->sql, sql);
    QCOMPARE(decoded->result.size(), rowCount);
    for (int i = 0; i < rowCount; ++i) {
        // The number in the address shows that each row sits at its own index, not just that the
        // count is right.
        QCOMPARE(decoded->result[i].email, QString("e%1@x.es").arg(i));
        QCOMPARE(decoded->result[i].summarizedText, QString("a \"quoted\" ], {tricky} [text\\"));
        QCOMPARE(decoded->result[i].jsonCVData.techSkills, QStringList{"C++"});
        // 87.5 has an exact binary form, so passing through a float loses nothing.
        QCOMPARE(decoded->result[i].score, 87.5f);
    }
}

void TestJsonArrayRows::splitterFindsTheArray()
{
    const QByteArray body = R"({"a":"]","result":[ {"x":[1,{}]} , "s,]" ,3 ],"b":{"c":[]}})";
    const auto split = splitJsonArrayRows(body, "result");
    QVERIFY(split);
    QCOMPARE(split->rows.size(), 3);
    // A row starts at its first byte and runs up to the comma or closing bracket: leading white
    // space is dropped, trailing white space stays. The rows are views, so body has to outlive
    // split.
    QCOMPARE(split->rows[0], QByteArrayView(R"({"x":[1,{}]} )"));
    QCOMPARE(split->rows[1], QByteArrayView(R"("s,]" )"));
    QCOMPARE(split->rows[2], QByteArrayView("3 "));
    // Only what lies between the brackets is removed. The remainder is still valid JSON, from
    // which the other members can be read.
    QCOMPARE(withoutJsonArrayRows(body, *split), QByteArray(R"({"a":"]","result":[],"b":{"c":[]}})"));
    // No split is given when the key is missing, when its value is not an array, or when the top
    // level is not an object, even if an object inside it has the key.
    QVERIFY(!splitJsonArrayRows(body, "missing"));
    QVERIFY(!splitJsonArrayRows(R"({"result":{"not":"an array"}})", "result"));
    QVERIFY(!splitJsonArrayRows(R"([{"result":[]}])", "result"));
}

void TestJsonArrayRows::splitterCutsEscapedTexts()
{
    // A splitter lost in the escapes leaves the reply to the whole reading, which still
    // gives the right rows: the split itself must hold each row as the whole parse does.
    const QByteArrayList texts{R"(a \"}, {\" b)", R"(\"], [\")", R"(C:\\ \/ \u00e9\n\\\")",
                               R"(\")",           R"(x }\\)",    R"(\\\"\\\\\"{\\)"};
    // The text of sql imitates the end of a row and of the list, to mislead a scanner before it
    // reaches the real array.
    QByteArray body = R"({"sql":"\"}]","result":[)";
    for (const QByteArray& text : texts)
        body += QByteArray(body.endsWith('[') ? "" : ",") + R"({"name":")" + text + R"(","tags":[")" + text +
                R"("]})";
    body += "]}";
    const QJsonDocument whole = QJsonDocument::fromJson(body);
    // Without this check a mistake in the texts above could go unnoticed: a body that does not
    // parse gives empty objects below.
    QVERIFY(whole.isObject());
    const auto split = splitJsonArrayRows(body, "result");
    QVERIFY(split);
    QCOMPARE(split->rows.size(), texts.size());
    // Both sides are parsed, so spacing around a row does not matter, but its position and
    // contents do.
    for (qsizetype i = 0; i < texts.size(); ++i)
        QCOMPARE(QJsonDocument::fromJson(split->rows[i].toByteArray()).object(),
                 whole["result"][i].toObject());
}

// Runs the slots without a GUI application.
QTEST_GUILESS_MAIN(TestJsonArrayRows)
#include "tst_jsonarrayrows.moc"
