// The list reply read while it arrives: rows are read before the body has ended, they
// are those the whole reading gives, a body it cannot read is handed back byte for
// byte, and nothing is answered twice or after the stream is gone.
#include "listedrecords.h"
#include "records/queryresponsestream.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

class TestQueryResponseStream : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readsWhileTheBodyArrives();
    void readsEscapesItself_data();
    void readsEscapesItself();
    void bodiesReadWhole_data();
    void bodiesReadWhole();
    void goneWhileReading();
};

namespace {

QByteArray row(int i, const QByteArray& name = {})
{
    const QByteArray n = name.isEmpty() ? "\"Ana " + QByteArray::number(i) + " \\\"Núñez\\\"\"" : name;
    return R"({"name":)" + n + R"(,"profession":"Diseñadora","email":"a)" + QByteArray::number(i) +
           R"(@x.es","summarizedText":"dice \"hola\" ], {no} [sí\\","invitationMail":"Estimada \u00c1na\n",)"
           R"("jsonCVData":{"gender":"Femenino","softSkills":["Empatía"],"techSkills":["C++","Qt {6}"],)"
           R"("languages":["Español"]}})";
}

QByteArray list(int count, int badAt = -1)
{
    QByteArray out = "{\"response\":[";
    for (int i = 0; i < count; ++i)
        out += (i ? "," : "") + row(i, i == badAt ? "7" : "");
    return out + "]}";
}

struct Answer
{
    int calls = 0;
    std::optional<QList<DBRecordPtr>> records;
    QueryResponseStream::Done done()
    {
        return [this](std::optional<QList<DBRecordPtr>> r) {
            ++calls;
            records = std::move(r);
        };
    }
};

} // namespace

void TestQueryResponseStream::readsWhileTheBodyArrives()
{
    const QByteArray body = list(3000);
    QueryResponseStream stream({});
    const qsizetype half = body.size() / 2;
    // The first half in pieces of every odd size, cut wherever they fall.
    for (qsizetype from = 0, size = 1; from < half; from += size, size += 2)
        stream.append(body.mid(from, std::min(size, half - from)));
    QTRY_VERIFY(stream.decodedRows() > 1000);
    QVERIFY(stream.decodedRows() < 3000);
    stream.append(body.mid(half));
    Answer answer;
    stream.finish(answer.done());
    QTRY_COMPARE(answer.calls, 1);
    QVERIFY(answer.records);
    QCOMPARE(listedFields(*answer.records), wholeListFields(body));
    QTest::qWait(20);
    QCOMPARE(answer.calls, 1);
}

void TestQueryResponseStream::readsEscapesItself_data()
{
    // Texts as they stand between the quotation marks in the body. A scanner that loses
    // its way in them still gives the right records through the whole reading: only the
    // stream's own answer tells.
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("a quotation mark before a brace") << QByteArray(R"(a \"}, {\" b)");
    QTest::newRow("a quotation mark before a bracket") << QByteArray(R"(\"], [\")");
    QTest::newRow("a backslash, then a quotation mark") << QByteArray(R"(C:\\ \/ \u00e9\n\\\")");
    QTest::newRow("only a quotation mark") << QByteArray(R"(\")");
    QTest::newRow("ending in a backslash") << QByteArray(R"(x }\\)");
    QTest::newRow("backslashes and marks in turn") << QByteArray(R"(\\\"\\\\\"{\\)");
}

void TestQueryResponseStream::readsEscapesItself()
{
    QFETCH(QByteArray, text);
    QByteArray body = "{\"response\":[";
    for (int i = 0; i < 50; ++i)
        body += (i ? "," : "") + row(i, '"' + text + '"');
    body += "]}";
    const QJsonArray whole = QJsonDocument::fromJson(body)["response"].toArray();
    QCOMPARE(whole.size(), 50);

    QueryResponseStream stream({});
    for (qsizetype from = 0; from < body.size(); from += 333)
        stream.append(body.mid(from, 333));
    Answer answer;
    stream.finish(answer.done());
    QTRY_COMPARE(answer.calls, 1);
    QVERIFY2(answer.records, "the stream left the rows to the whole reading");
    QCOMPARE(answer.records->size(), 50);
    for (int i = 0; i < 50; ++i) {
        QCOMPARE(answer.records->at(i)->name(), whole[i]["name"].toString());
        QCOMPARE(answer.records->at(i)->email(), whole[i]["email"].toString());
    }
}

void TestQueryResponseStream::bodiesReadWhole_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("a bad row deep in the list") << list(3000, 2500);
    QByteArray other = list(20);
    other.insert(1, "\"n\":1,");
    QTest::newRow("another member") << other;
    QTest::newRow("a number for the last row") << list(20).chopped(2) + ",7]}";
    QTest::newRow("cut short") << list(20).chopped(2);
    QTest::newRow("not JSON inside a row") << list(20).replace("\"a3@x.es\"", "\"a3@x.es");
    QTest::newRow("not UTF-8 inside a row") << list(20).replace("Núñez", "N\xff\xfez");
}

void TestQueryResponseStream::bodiesReadWhole()
{
    QFETCH(QByteArray, body);
    QueryResponseStream stream({});
    for (qsizetype from = 0; from < body.size(); from += 4096)
        stream.append(body.mid(from, 4096));
    Answer answer;
    stream.finish(answer.done());
    QTRY_COMPARE(answer.calls, 1);
    QVERIFY(!answer.records);
    QCOMPARE(stream.takeBody(), body);
    QTest::qWait(20);
    QCOMPARE(answer.calls, 1);
}

void TestQueryResponseStream::goneWhileReading()
{
    const QByteArray body = list(20'000);
    Answer answer;
    {
        QueryResponseStream stream({});
        stream.append(QByteArray(body.constData(), body.size())); // the stream's own copy
        stream.finish(answer.done());
        QCOMPARE(answer.calls, 0); // the rows are still on the pool
    }
    QTest::qWait(500);
    QCOMPARE(answer.calls, 0);
}

QTEST_GUILESS_MAIN(TestQueryResponseStream)
#include "tst_queryresponsestream.moc"
