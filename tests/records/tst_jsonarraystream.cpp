// The list reply's rows cut out as the bytes arrive: wherever the pieces end, the rows
// are those the row splitter finds in the whole body, byte for byte, and a body of any
// other shape is never taken for a complete list.
#include "records/jsonarrayrows.h"
#include "records/jsonarraystream.h"

#include <QTest>

class TestJsonArrayStream : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void rowsWhereverThePiecesEnd_data();
    void rowsWhereverThePiecesEnd();
};

namespace {

// A row with what a scanner can lose its way in: escaped quotation marks and
// backslashes, brackets and commas inside texts, multi-byte characters and nested CV data.
QByteArray row(int i)
{
    return R"({"name":"Ana )" + QByteArray::number(i) + R"( Pérez 𝄞","email":"a)" + QByteArray::number(i) +
           R"(@x.es","summarizedText":"dice \"hola\" ], {no} [sí\\","invitationMail":"C:\\ \/ \u00e9\n\\\"",)"
           R"("jsonCVData":{"gender":"Femenino","softSkills":[],"techSkills":["C++","Qt {6}"],)"
           R"("languages":["Español"],"extra":[[{"a":[]}],{}]}})";
}

QByteArray rows(int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += (i ? "," : "") + row(i);
    return out;
}

struct Fed
{
    QList<QByteArray> rows;
    bool complete = false;
    bool malformed = false;
};

Fed feed(const QByteArray& body, const QList<qsizetype>& cuts)
{
    JsonArrayStream stream("response");
    Fed out;
    qsizetype from = 0;
    for (qsizetype i = 0; i <= cuts.size(); ++i) {
        const qsizetype to = i < cuts.size() ? cuts.at(i) : body.size();
        // Each piece its own array, gone once fed: rows that point into it are copied
        // at once, as a caller that keeps the piece would use them.
        const QByteArray piece = body.mid(from, to - from);
        for (const QByteArray& r : stream.append(piece))
            out.rows.append(QByteArray(r.constData(), r.size()));
        from = to;
    }
    out.complete = stream.isComplete();
    out.malformed = stream.isMalformed();
    return out;
}

} // namespace

void TestJsonArrayStream::rowsWhereverThePiecesEnd_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("complete");

    QTest::newRow("as the service writes it") << "{\"response\":[" + rows(3) + "]}" << true;
    QTest::newRow("no rows") << QByteArray(R"({"response":[]})") << true;
    QTest::newRow("white space everywhere")
        << " \r\n{ \"response\"\t:\n[ " + row(0) + " ,\n" + row(1) + "\n]\n}\n " << true;

    // Read whole instead, never taken for a complete list.
    QTest::newRow("cut short") << "{\"response\":[" + rows(2) << false;
    QTest::newRow("cut before the closing brace") << "{\"response\":[" + rows(2) + "]" << false;
    QTest::newRow("another member after") << "{\"response\":[" + rows(2) + "],\"n\":2}" << false;
    QTest::newRow("another member before") << "{\"n\":2,\"response\":[" + rows(2) + "]}" << false;
    QTest::newRow("the key spelled with an escape") << "{\"\\u0072esponse\":[" + rows(2) + "]}" << false;
    QTest::newRow("another key") << "{\"responses\":[" + rows(2) + "]}" << false;
    QTest::newRow("a key with a space") << "{\"respon se\":[" + rows(2) + "]}" << false;
    QTest::newRow("not an array") << QByteArray(R"({"response":null})") << false;
    QTest::newRow("a row that is not an object") << "{\"response\":[" + rows(2) + ",7]}" << false;
    QTest::newRow("a trailing comma") << "{\"response\":[" + rows(2) + ",]}" << false;
    QTest::newRow("an empty row") << "{\"response\":[," + rows(2) + "]}" << false;
    QTest::newRow("a brace for the bracket") << "{\"response\":[" + rows(2) + "}}" << false;
    QTest::newRow("rows without a comma") << "{\"response\":[" + row(0) + row(1) + "]}" << false;
    QTest::newRow("garbage after") << "{\"response\":[" + rows(2) + "]} x" << false;
    QTest::newRow("a byte order mark") << "\xef\xbb\xbf{\"response\":[" + rows(2) + "]}" << false;
    QTest::newRow("an array at the top") << "[" + rows(2) + "]" << false;
    QTest::newRow("nothing") << QByteArray() << false;
}

void TestJsonArrayStream::rowsWhereverThePiecesEnd()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, complete);

    const auto split = splitJsonArrayRows(body, "response");
    QList<QByteArray> expected;
    if (split) {
        for (const QByteArrayView r : split->rows)
            expected.append(r.trimmed().toByteArray());
    }
    // One cut at every offset, then every byte a piece of its own.
    QList<QList<qsizetype>> cutLists;
    for (qsizetype at = 0; at <= body.size(); ++at)
        cutLists.append(QList<qsizetype>{at});
    QList<qsizetype> everyByte;
    for (qsizetype at = 1; at < body.size(); ++at)
        everyByte.append(at);
    cutLists.append(everyByte);

    for (const QList<qsizetype>& cuts : std::as_const(cutLists)) {
        const Fed fed = feed(body, cuts);
        const QByteArray where =
            QByteArray::number(cuts.size()) + " cuts, the first at " + QByteArray::number(cuts.value(0));
        QVERIFY2(fed.complete == complete, where.constData());
        QVERIFY2(!(fed.complete && fed.malformed), where.constData());
        if (complete) {
            QVERIFY(split);
            QVERIFY2(fed.rows == expected, where.constData());
        }
    }
}

QTEST_GUILESS_MAIN(TestJsonArrayStream)
#include "tst_jsonarraystream.moc"
