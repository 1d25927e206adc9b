/*
 * Checks how the record types are written to JSON and read back, and how a record gets its PDF
 * through a fetcher. The table tests come in pairs: a _data method fills the rows, and the method
 * of the same name runs once for each of them, reading the columns by name, so the names in
 * addColumn and QFETCH must agree. Bodies are built as raw text where their exact bytes or a
 * broken shape matter. The two fetch tests use a ListFetcher in place of a client, so no event
 * loop or network is involved. The test methods share no state.
 */
#include "records/dbrecord.h"
#include "records/dbrecordrepresentation.h"
#include "records/fileresponse.h"
#include "records/identifiablesearchresponse.h"
#include "records/queryresponse.h"

#include <QJsonDocument>
#include <QTest>

namespace {

// Answers each ask from a list, at once, inside fetchPDF: as the client does when it
// cannot even form a request.
struct ListFetcher : PDFFetcher
{
    // Taken from the front, so the list order is the order of the asks. An entry is either an
    // error or an optional that may itself hold no bytes.
    QList<Result> answers;
    // Goes up even when the list has run dry, which is how a test tells bytes already held from a
    // second fetch.
    int asks = 0;
    void fetchPDF(const QString&, Completion completion) override
    {
        // Counted before the completion runs, because the completion may ask again and come back
        // into this method before the outer call has returned.
        ++asks;
        // takeFirst removes the answer before the completion's body starts, so a nested ask gets
        // the next entry and not the same one. The empty list is tested first because takeFirst
        // needs at least one element.
        completion(answers.isEmpty() ? Result(tl::unexpected(QStringLiteral("none left")))
                                     : answers.takeFirst());
    }
};

// The caller keeps its own handle on the fetcher, so it can read asks after the record has used
// it.
DBRecordPtr recordFetchingFrom(const std::shared_ptr<ListFetcher>& fetcher)
{
    // Fields go by position: name, profession, email, CV data, summary, letter, file. The final
    // nullopt means no PDF is held yet, so the first loadPDF has to ask.
    return DBRecordRepresentation::create(
        {QStringLiteral("Ana"), QStringLiteral("P"), QStringLiteral("a@b.c"), {}, {}, {}, std::nullopt},
        fetcher);
}

} // namespace

class TestRecords : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cvDataText_data();
    void cvDataText();
    void cvDataTextIsValidJSON();
    void insertBody();
    void wireBytes_data();
    void wireBytes();
    void insertReplyDecoding();
    void listRows();
    void listRowFailures_data();
    void listRowFailures();
    void listShapes_data();
    void listShapes();
    void searchRows();
    void fileReply();
    void identity();
    void fetchAnsweredAtOnce();
    void askingAgainFromAFailure();
};

// The expected texts fix a layout of their own: gender, softSkills, techSkills, languages in that
// order, a bare comma between members, and a comma with a space between list items.
void TestRecords::cvDataText_data()
{
    QTest::addColumn<QString>("gender");
    QTest::addColumn<QStringList>("soft");
    QTest::addColumn<QStringList>("tech");
    QTest::addColumn<QStringList>("languages");
    QTest::addColumn<QString>("text");

    QTest::newRow("example")
        << "Masculino" << QStringList{} << QStringList{"Photoshop", "Figma"} << QStringList{"Español"}
        << R"({"gender":"Masculino","softSkills":[],"techSkills":["Photoshop", "Figma"],"languages":["Español"]})";
    // The match is case-sensitive: "masculino" is not "Masculino", so it is written as Femenino.
    // An unknown value is replaced, neither passed through nor refused.
    QTest::newRow("lower-case gender is Femenino")
        << "masculino" << QStringList{"Liderazgo"} << QStringList{} << QStringList{}
        << R"({"gender":"Femenino","softSkills":["Liderazgo"],"techSkills":[],"languages":[]})";
    // The member is written even for an empty gender. That matters to readers of the CV data,
    // since listRowFailures shows that an object without a gender does not decode.
    QTest::newRow("empty gender is Femenino")
        << "" << QStringList{} << QStringList{} << QStringList{}
        << R"({"gender":"Femenino","softSkills":[],"techSkills":[],"languages":[]})";
    // The input holds a real tab and line break, while the raw string on the expected side holds
    // the two-character escapes. The slash in C/C++ stays unescaped.
    QTest::newRow("escaping")
        << "Femenino" << QStringList{"say \"hi\"", "a\\b"} << QStringList{"tab\tnew\nline"}
        << QStringList{"C/C++"}
        << R"({"gender":"Femenino","softSkills":["say \"hi\"", "a\\b"],"techSkills":["tab\tnew\nline"],"languages":["C/C++"]})";
}

void TestRecords::cvDataText()
{
    QFETCH(QString, gender);
    QFETCH(QStringList, soft);
    QFETCH(QStringList, tech);
    QFETCH(QStringList, languages);
    QFETCH(QString, text);
    // The text itself is compared, so a change in spacing or member order fails here even when the
    // JSON still means the same.
    QCOMPARE(JSONCVData({gender, soft, tech, languages}).description(), text);
}

void TestRecords::cvDataTextIsValidJSON()
{
    // JSON requires a control character such as \x01 to be written as an escape, beyond the
    // quotation marks and backslashes that are easier to remember.
    const JSONCVData cv{QStringLiteral("Masculino"), {QStringLiteral("\"quoted\" \\ \x01")}, {}, {}};
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(cv.description().toUtf8(), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    // Parsing without an error is not enough: a wrong escape can be valid JSON and still read back
    // as another character.
    QCOMPARE(doc.object().value(u"softSkills").toArray().at(0).toString(), cv.softSkills.at(0));
}

void TestRecords::insertBody()
{
    auto record =
        DBRecordRepresentation::create({QStringLiteral("Ana"),
                                        QStringLiteral("Diseñadora"),
                                        QStringLiteral("ana@correo.es"),
                                        {QStringLiteral("Femenino"), {}, {QStringLiteral("Figma")}, {}},
                                        QStringLiteral("Resumen"),
                                        QStringLiteral("Carta"),
                                        std::nullopt});
    QJsonObject body = QJsonDocument::fromJson(record->toDBRecord().toJsonBytes()).object();
    // A record without a PDF leaves the key out; it does not send null or an empty text.
    QVERIFY(!body.contains(u"file"));
    // The CV data travels as a string that itself holds JSON, in the form description gives, and
    // not as a nested object.
    QCOMPARE(body.value(u"jsonCVData").toString(), record->jsonCVData().description());
    QCOMPARE(body.value(u"summarizedText").toString(), QStringLiteral("Resumen"));

    DBRecord withFile = record->toDBRecord();
    // The last two bytes are not valid UTF-8, so they could not travel as plain JSON text. The
    // length is 9 characters plus these 2 bytes.
    withFile.file = QByteArray("%PDF-1.4\n\xff\xfe", 11);
    body = QJsonDocument::fromJson(withFile.toJsonBytes()).object();
    // Base64 writes 3 bytes as 4 characters: 11 bytes make four groups, so 16 characters, the last
    // one padding.
    QCOMPARE(body.value(u"file").toString(), QStringLiteral("JVBERi0xLjQK//4="));
}

void TestRecords::wireBytes_data()
{
    // What goes over the wire, to the byte: the service and stored files rely on it.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("expected");

    const JSONCVData cv{QStringLiteral("Femenino"),
                        {QStringLiteral("Liderazgo")},
                        {QStringLiteral("Figma")},
                        {QStringLiteral("Español")}};
    // The same CV data as an object. QJsonObject keeps its keys sorted, so languages comes second
    // here but last in the text form; the rows below contain both orders.
    const QByteArray cvObject =
        R"({"gender":"Femenino","languages":["Español"],"softSkills":["Liderazgo"],"techSkills":["Figma"]})";
    const auto compact = [](const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); };

    // The CV text is the sixth field here, after summary and letter, while DBRecordRepresentation
    // takes its CV data fourth. The summary ends in a backslash and the letter n, not in a line
    // break, so the backslash is doubled on the wire.
    DBRecord insert{QStringLiteral("Ana \"A\""),
                    QStringLiteral("Diseñadora"),
                    QStringLiteral("ana@correo.es"),
                    QStringLiteral("Resumen\\n"),
                    QStringLiteral("Carta"),
                    cv.description(),
                    std::nullopt};
    // The part that follows the email and the file. Sorted keys put file between email and
    // invitationMail, so one tail serves both insert rows.
    const QByteArray insertJSON =
        R"("invitationMail":"Carta","jsonCVData":"{\"gender\":\"Femenino\",\"softSkills\":[\"Liderazgo\"],)"
        R"(\"techSkills\":[\"Figma\"],\"languages\":[\"Español\"]}","name":"Ana \"A\"","profession":"Diseñadora",)"
        R"("summarizedText":"Resumen\\n"})";
    QTest::newRow("insert body") << insert.toJsonBytes() << R"({"email":"ana@correo.es",)" + insertJSON;
    // Set after the row above has already taken its bytes; moving it up would put a file into both
    // rows.
    insert.file = QByteArray("%PDF", 4);
    QTest::newRow("insert body with file")
        << insert.toJsonBytes() << R"({"email":"ana@correo.es","file":"JVBERg==",)" + insertJSON;

    DBRecordResponse listRow{QStringLiteral("Ana"), QStringLiteral("P"), QStringLiteral("a@b.c"),
                             QStringLiteral("S"),   std::nullopt,        cv,
                             std::nullopt};
    // A list row's letter is optional and its key is left out when absent. The search row below
    // has a plain string there and writes "" instead.
    QTest::newRow("list row without letter") << compact(listRow.toJson())
                                             << R"({"email":"a@b.c","jsonCVData":)" + cvObject +
                                                    R"(,"name":"Ana","profession":"P","summarizedText":"S"})";
    listRow.invitationMail = QStringLiteral("Carta");
    // In a list row the bytes become an array of numbers, here [0,255], not base64. The length
    // must be given, since the first byte is zero and would end a C string at once.
    listRow.file = QByteArray("\x00\xff", 2);
    QTest::newRow("list row with letter and file")
        << compact(listRow.toJson())
        << R"({"email":"a@b.c","file":[0,255],"invitationMail":"Carta","jsonCVData":)" + cvObject +
               R"(,"name":"Ana","profession":"P","summarizedText":"S"})";
    QTest::newRow("list reply") << QueryResponse{{listRow}}.toJsonBytes()
                                << R"({"response":[)" + compact(listRow.toJson()) + "]}";

    // 87.5 has an exact binary form, so the float is written without stray digits. A score such as
    // 0.1f would not give such a short text.
    const QueryResult searchRow{QStringLiteral("Ana"),
                                QStringLiteral("P"),
                                QStringLiteral("a@b.c"),
                                QStringLiteral("S"),
                                QString(),
                                cv,
                                87.5f,
                                std::nullopt};
    QTest::newRow("search row") << compact(searchRow.toJson())
                                << R"({"email":"a@b.c","invitationMail":"","jsonCVData":)" + cvObject +
                                       R"(,"name":"Ana","profession":"P","score":87.5,"summarizedText":"S"})";
}

void TestRecords::wireBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, expected);
    QCOMPARE(bytes, expected);
}

void TestRecords::insertReplyDecoding()
{
    // The text "{}" has no gender and is still accepted, since a DBRecord keeps its CV data as
    // plain text and does not look inside.
    DBRecord sent{QStringLiteral("Ana"),        QStringLiteral("P"), QStringLiteral("a@b.c"),
                  QStringLiteral("S"),          QStringLiteral("I"), QStringLiteral("{}"),
                  QByteArray("\x00\x01\x02", 3)};
    const auto echoed = DBRecord::decode(sent.toJsonBytes());
    QVERIFY(echoed);
    QCOMPARE(*echoed, sent);

    // The service echoes the CV data as text; a nested object is the wrong shape.
    QJsonObject nested = sent.toJson();
    nested.insert(QStringLiteral("jsonCVData"), QJsonObject{});
    const auto bad = DBRecord::decode(QJsonDocument(nested).toJson());
    QVERIFY(!bad);
    QCOMPARE(bad.error().kind, JsonDecodeError::Kind::typeMismatch);

    nested = sent.toJson();
    // The space and the exclamation mark are outside the base64 alphabet. Qt's decoding skips such
    // characters unless told to report them, so a lenient decoder would let this through as other
    // bytes.
    nested.insert(QStringLiteral("file"), QStringLiteral("not base64!"));
    QVERIFY(!DBRecord::decode(QJsonDocument(nested).toJson()));
}

// extra is put in as it stands after the last member, so it must be empty or begin with its own
// comma. Without the summary the row lacks a required key.
static QByteArray row(const QByteArray& extra, bool withSummary = true)
{
    return R"({"name":"Ana","profession":"P","email":"a@b.c",)" +
           (withSummary ? QByteArray(R"("summarizedText":"S",)") : QByteArray()) +
           R"("jsonCVData":{"gender":"Femenino","softSkills":[],"techSkills":["Figma"],"languages":[]})" +
           extra + "}";
}

void TestRecords::listRows()
{
    // Three ways to give the letter: no key, null and a text. The first two both decode to no
    // letter.
    const QByteArray body = "{\"response\":[" + row("") + "," + row(R"(,"invitationMail":null)") + "," +
                            row(R"(,"invitationMail":"Carta","file":[37,80])") + "]}";
    const auto decoded = QueryResponse::decode(body);
    QVERIFY(decoded);
    QCOMPARE(decoded->response.size(), 3);
    QVERIFY(!decoded->response.at(0).invitationMail);
    QVERIFY(!decoded->response.at(1).invitationMail);
    QCOMPARE(decoded->response.at(2).invitationMail.value(), QStringLiteral("Carta"));

    // Bytes a row carries are not kept: the PDF is always fetched lazily.
    const auto record = DBRecordRepresentation::fromResponse(decoded->response.at(2), {});
    QVERIFY(!record->file());
    QCOMPARE(record->jsonCVData().techSkills, QStringList{QStringLiteral("Figma")});
}

void TestRecords::listRowFailures_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("path");
    // The path joins members with dots and counts array positions from 0. A good row comes first,
    // so the index has to be 1 and cannot be a fixed 0.
    QTest::newRow("summary missing") << "{\"response\":[" + row("") + "," + row("", false) + "]}"
                                     << "response[1].summarizedText";
    QTest::newRow("byte out of range") << "{\"response\":[" + row(R"(,"file":[300])") + "]}"
                                       << "response[0].file[0]";
    QTest::newRow("gender missing")
        << QByteArray(R"({"response":[{"name":"A","profession":"P","email":"e","summarizedText":"S",)"
                      R"("jsonCVData":{"softSkills":[],"techSkills":[],"languages":[]}}]})")
        << "response[0].jsonCVData.gender";
}

void TestRecords::listRowFailures()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, path);
    const auto decoded = QueryResponse::decode(body);
    QVERIFY(!decoded);
    QCOMPARE(decoded.error().codingPath, path);
}

void TestRecords::listShapes_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("rows"); // -1: fails
    QTest::addColumn<QString>("path");

    // For a reader that finds rows by matching brackets: those inside the string must not count,
    // and the letter ends in an escaped backslash, so the quotation mark right after it does close
    // the string.
    const QByteArray tricky = row(R"(,"invitationMail":"a \"quoted\" ], {tricky} [text\\")");
    QByteArray many = "{\"response\":[";
    // Rows 0 to 699 of a list left open: one case below closes it, another adds a bad row, which
    // therefore has index 700.
    for (int i = 0; i < 700; ++i)
        many += (i ? "," : "") + row("");
    QTest::newRow("pretty printed, brackets in strings")
        << QByteArray("  {\n  \"response\" : [\n " + tricky + " ,\n" + row("") + "\n ]\n}\n") << 2 << "";
    QTest::newRow("other members first")
        << QByteArray("{\"count\":1,\"response\":[" + row("") + "]}") << 1 << "";
    QTest::newRow("empty") << QByteArray(" { \"response\" : [ ] } ") << 0 << "";
    QTest::newRow("many rows") << QByteArray(many + "]}") << 700 << "";
    QTest::newRow("bad row late in a long list")
        << QByteArray(many + "," + row("", false) + "]}") << -1 << "response[700].summarizedText";
    QTest::newRow("a number for a row")
        << QByteArray("{\"response\":[" + row("") + ",7]}") << -1 << "response[1]";
    // A body that is not JSON as a whole has no place in a value tree to point at, so its path is
    // empty, as it is when the body is cut short.
    QTest::newRow("trailing garbage") << QByteArray("{\"response\":[" + row("") + "]} x") << -1 << "";
    QTest::newRow("cut short") << QByteArray("{\"response\":[" + row("")) << -1 << "";
}

void TestRecords::listShapes()
{
    QFETCH(QByteArray, body);
    QFETCH(int, rows);
    QFETCH(QString, path);
    const auto decoded = QueryResponse::decode(body);
    if (rows < 0) {
        QVERIFY(!decoded);
        QCOMPARE(decoded.error().codingPath, path);
        return;
    }
    // The message may be evaluated even when the check passes, so error() is read only where there
    // is an error to read.
    QVERIFY2(decoded, decoded ? "" : qPrintable(decoded.error().description()));
    QCOMPARE(decoded->response.size(), rows);
    // The row count picks out the table row: 2 is the pretty printed body and 700 the long list. A
    // new case with either count would have to carry the same contents.
    if (rows == 2)
        QCOMPARE(decoded->response.at(0).invitationMail.value(),
                 QStringLiteral("a \"quoted\" ], {tricky} [text\\"));
    if (rows == 700)
        QCOMPARE(decoded->response.at(699).email, QStringLiteral("a@b.c"));
}

void TestRecords::searchRows()
{
    const QByteArray cv =
        R"("jsonCVData":{"gender":"Masculino","softSkills":[],"techSkills":[],"languages":[]})";
    const QByteArray common =
        R"("name":"A","profession":"P","email":"e","summarizedText":"S","invitationMail":"I",)";
    // The first row has an empty file list and the second no file key, and the checks below tell
    // them apart. A score without a fraction, 100, is accepted too.
    const QByteArray body = R"({"sql":"select 1","result":[{)" + common + cv +
                            R"(,"score":87.5,"file":[]},{)" + common + cv + R"(,"score":100}]})";
    const auto decoded = SearchResponse::decode(body);
    QVERIFY(decoded);
    const auto held = IdentifiableSearchResponse::fromSearchResponse(*decoded);
    QCOMPARE(held->sql, QStringLiteral("select 1"));
    QCOMPARE(held->result.size(), 2);
    QCOMPARE(held->result.at(0)->score, 87.5f);
    QVERIFY(held->result.at(0)->file.has_value());
    QVERIFY(held->result.at(0)->file->isEmpty());
    QVERIFY(!held->result.at(1)->file);
    // The two rows agree in name and email, so the ids cannot be derived from those.
    QVERIFY(held->result.at(0)->id != held->result.at(1)->id);

    const QByteArray textScore = R"({"sql":"s","result":[{)" + common + cv + R"(,"score":"87"}]})";
    QVERIFY(!SearchResponse::decode(textScore));
}

void TestRecords::fileReply()
{
    // Reading ->file needs a successful decode, so these lines also require that a missing or null
    // file is no error.
    QVERIFY(!FileResponse::decode(R"({})")->file);
    QVERIFY(!FileResponse::decode(R"({"file":null})")->file);
    QCOMPARE(FileResponse::decode(R"({"file":[1,2]})")->file.value(), QByteArray("\x01\x02"));
    // Here the decoding itself fails: this reply gives bytes as numbers, and the base64 text used
    // in the insert body is not accepted.
    QVERIFY(!FileResponse::decode(R"({"file":"AQI="})"));
}

void TestRecords::identity()
{
    const DBRecordRepresentation::Fields fields{
        QStringLiteral("Ana"), QStringLiteral("P"), QStringLiteral("a@b.c"), {}, {}, {}, {}};
    const auto a = DBRecordRepresentation::create(fields);
    const auto b = DBRecordRepresentation::create(fields);
    // Equal fields do not make equal records; the random id checked below differs from one create
    // call to the next.
    QVERIFY(!(*a == *b));
    QVERIFY(*a == *a);
    QVERIFY(a->id().version() == QUuid::Random);
}

void TestRecords::fetchAnsweredAtOnce()
{
    auto fetcher = std::make_shared<ListFetcher>();
    fetcher->answers = {std::optional<QByteArray>("%PDF")};
    const DBRecordPtr record = recordFetchingFrom(fetcher);
    QList<std::optional<QByteArray>> got;
    record->loadPDF([&](const std::optional<QByteArray>& f) { got.append(f); });
    QCOMPARE(got, (QList<std::optional<QByteArray>>{QByteArray("%PDF")}));
    // The answer came before fetchPDF returned. A fetching flag raised after the fetcher is called
    // would stay up for good in this case.
    QVERIFY(!record->isFetchingPDF());
    record->loadPDF([&](const std::optional<QByteArray>& f) { got.append(f); }); // held now
    QCOMPARE(got.size(), 2);
    // Two callbacks were answered from one ask. A second ask would have found the list empty and
    // given no bytes.
    QCOMPARE(fetcher->asks, 1);
}

void TestRecords::askingAgainFromAFailure()
{
    // A callback that asks again while the failure is being answered starts a fetch
    // of its own, and every callback is answered exactly once.
    auto fetcher = std::make_shared<ListFetcher>();
    fetcher->answers = {tl::unexpected(QStringLiteral("responseProblem")), std::optional<QByteArray>("%PDF")};
    const DBRecordPtr record = recordFetchingFrom(fetcher);
    QStringList got;
    record->loadPDF([&](const std::optional<QByteArray>& f) {
        got.append(f ? QStringLiteral("first: bytes") : QStringLiteral("first: none"));
        // Runs while the outer callback is still being answered. The failed fetch must be over by
        // then, or this ask would join it: the first ask gives "first: none", the second gives
        // "again: bytes", and asks ends at 2.
        record->loadPDF([&](const std::optional<QByteArray>& g) {
            got.append(g ? QStringLiteral("again: bytes") : QStringLiteral("again: none"));
        });
    });
    QCOMPARE(got, (QStringList{QStringLiteral("first: none"), QStringLiteral("again: bytes")}));
    QCOMPARE(fetcher->asks, 2);
    QCOMPARE(record->file().value(), QByteArray("%PDF"));
}

// The .moc file included below needs the full class declaration, so it has to stay after it.
QTEST_MAIN(TestRecords)
#include "tst_records.moc"
