// A list row read straight from its bytes is the row the typed JSON reader gives, and
// a row the typed reader refuses, or reads in a way the direct reading is not sure of,
// is never read directly: the typed reader then reads it, or reports it.
#include "records/jsonarrayrows.h"
#include "records/listrowreader.h"

#include <QRandomGenerator>
#include <QTest>

class TestListRowReader : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readsAsTheTypedReader_data();
    void readsAsTheTypedReader();
    void bytesChangedAtRandom();
    void sharedTextsStayApart();
};

namespace {

// The service's own shape: members sorted by key, no white space. An empty part is
// the usual one.
QByteArray row(QByteArray name = {}, QByteArray mail = {}, QByteArray tech = {})
{
    // The arguments are raw JSON, so a text brings its own quotation marks. An empty JSON text can
    // still be asked for, as its two quotation marks make the argument non-empty.
    if (name.isEmpty())
        name = R"("Ana \"Núñez\" 𝄞")";
    if (mail.isEmpty())
        mail = R"("Estimada Ána,\n\tgracias")";
    if (tech.isEmpty())
        tech = R"(["C++","Qt {6}","Gestión de proyectos"])";
    // Many rows of the test data are made by replacing exact pieces of this text, such as {"email"
    // or ,"name". If the order or spacing changed here, those replacements would find nothing and
    // the rows would silently become ordinary ones.
    return R"({"email":"ana@x.es","invitationMail":)" + mail +
           R"(,"jsonCVData":{"gender":"Femenino","languages":["Español","Inglés"],"softSkills":["Empatía"],)"
           R"("techSkills":)" +
           tech + R"(},"name":)" + name +
           R"(,"profession":"Diseñadora","summarizedText":"dice [sí] {no} \\"})";
}

// The reference for every comparison: no value means that the typed reader refuses the bytes.
std::optional<DBRecordResponse> typed(const QByteArray& bytes)
{
    return readJsonRow(bytes, QString(), &DBRecordResponse::read);
}

// Every field, and whether each optional one is there.
void compareRows(const DBRecordResponse& direct, const DBRecordResponse& reference)
{
    // A failing QCOMPARE leaves only this function, not its caller, so a caller that loops has to
    // ask QTest::currentTestFailed() itself.
    QCOMPARE(direct.name, reference.name);
    QCOMPARE(direct.profession, reference.profession);
    QCOMPARE(direct.email, reference.email);
    QCOMPARE(direct.summarizedText, reference.summarizedText);
    // Presence is compared on its own because value_or() makes a missing invitation look the same
    // as an empty one.
    QCOMPARE(direct.invitationMail.has_value(), reference.invitationMail.has_value());
    QCOMPARE(direct.invitationMail.value_or(QString()), reference.invitationMail.value_or(QString()));
    QCOMPARE(direct.jsonCVData, reference.jsonCVData);
    // Presence is enough here: a row that carries file bytes is left to the typed reader, so there
    // are no contents to compare.
    QCOMPARE(direct.file.has_value(), reference.file.has_value());
}

} // namespace

void TestListRowReader::readsAsTheTypedReader_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // False covers two cases, kept in separate groups below: rows that the typed reader still
    // reads, and rows that neither reads.
    QTest::addColumn<bool>("readDirectly"); // the common shapes must not take the long way

    QTest::newRow("the service's shape") << row() << true;
    // The order of members is free both in the row and in its CV data.
    QTest::newRow("members in another order")
        << QByteArray(R"({"name":"Ana","profession":"P","email":"a@x.es","summarizedText":"S",)"
                      R"("invitationMail":"M","jsonCVData":{"techSkills":[],"softSkills":[],)"
                      R"("languages":[],"gender":"Masculino"}})")
        << true;
    // All four kinds of JSON white space appear, also before the first brace and after the last.
    // The row has no invitation and two empty texts as well.
    QTest::newRow("white space between tokens")
        << QByteArray(
               " {\n\t\"email\" : \"a@x.es\" ,\r\n\"jsonCVData\":{ \"gender\":\"F\" , \"languages\" : [ ] ,"
               "\"softSkills\":[ \"a\" , \"b\" ],\"techSkills\":[]} , \"name\":\"\",\"profession\":\"\","
               "\"summarizedText\":\"\" } \n")
        << true;
    QTest::newRow("every escape") << row(R"("\" \\ \/ \b \f \n \r \t \u00e9 \u20AC \u20ac \u0041")") << true;
    QTest::newRow("escapes in a skill") << row({}, {}, R"(["C\u002b\u002B","Qt\n6","a\"b"])") << true;
    // The three sizes are ñ with two bytes, € with three and 𝄞 with four.
    QTest::newRow("two, three and four byte characters") << row(R"("ñ € 𝄞 😀 中文")") << true;
    QTest::newRow("a long plain text") << row('"' + QByteArray(5000, 'x') + '"') << true;
    // The first escape comes only after 3000 plain bytes, so what was read before it has to be
    // kept and joined to the rest.
    QTest::newRow("a long text with escapes") << row('"' + QByteArray(3000, 'y') + "\\n" + "é\"") << true;
    // The replaced piece includes its comma, so the row remains valid JSON. A missing invitation
    // and a null one are both read directly.
    QTest::newRow("no invitation") << row().replace(R"("invitationMail":"Estimada Ána,\n\tgracias",)", "")
                                   << true;
    QTest::newRow("a null invitation") << row({}, "null") << true;
    QTest::newRow("a null file") << row().replace("{\"email\"", "{\"file\":null,\"email\"") << true;
    QTest::newRow("a long skill") << row({}, {}, "[\"" + QByteArray(200, 's') + "\"]") << true;

    // The typed reader reads these, the direct reading leaves them to it.
    QTest::newRow("another member") << row().replace("{\"email\"", "{\"extra\":[1,{\"a\":2}],\"email\"")
                                    << false;
    // Two values for one name would mean choosing between them; the direct reading makes no choice
    // and gives the row up.
    QTest::newRow("a member twice") << row().replace("{\"email\"", "{\"name\":\"Otra\",\"email\"") << false;
    QTest::newRow("a file of bytes") << row().replace("{\"email\"", "{\"file\":[37,80,68,70],\"email\"")
                                     << false;
    QTest::newRow("a key with an escape") << row().replace("\"name\":", "\"na\\u006de\":") << false;
    // The pair stands for U+1D11E, the 𝄞 that is read directly when it comes as plain UTF-8. Only
    // the escaped spelling is left to the typed reader.
    QTest::newRow("an escaped surrogate pair") << row(R"("\ud834\udd1e")") << false;
    QTest::newRow("a lone escaped surrogate") << row(R"("\ud800 x")") << false;
    QTest::newRow("an escaped noncharacter") << row(R"("\ufffe")") << false;
    // The bytes EF BF BE are U+FFFE, the same noncharacter that the row above writes as an escape.
    QTest::newRow("a noncharacter") << row("\"\xef\xbf\xbe\"") << false;
    // Unlike its neighbours this one is read directly: the name has three characters with U+0000
    // in the middle, and must not end there.
    QTest::newRow("an escaped nul") << row(R"("a\u0000b")") << true;
    QTest::newRow("a skill list with a null") << row({}, {}, "[\"a\",null]") << false;

    // Neither reads these.
    QTest::newRow("a member missing") << row().replace(R"("profession":"Diseñadora",)", "") << false;
    // Null passes only for the optional members, the invitation and the file; a required one has
    // to be a text.
    QTest::newRow("a null name") << row("null") << false;
    QTest::newRow("a number for a name") << row("7") << false;
    QTest::newRow("true for a name") << row("true") << false;
    QTest::newRow("a number for a skill") << row({}, {}, "[\"a\",7]") << false;
    QTest::newRow("skills that are a text") << row({}, {}, "\"C++\"") << false;
    QTest::newRow("CV data missing a member") << row().replace(R"("softSkills":["Empatía"],)", "") << false;
    // The CV data becomes a text holding one brace, and its former contents move to a member named
    // x. The JSON stays valid, so only the type is wrong.
    QTest::newRow("CV data that is a text")
        << row().replace("\"jsonCVData\":{", "\"jsonCVData\":\"{\",\"x\":{") << false;
    QTest::newRow("an unknown escape") << row(R"("a\x")") << false;
    QTest::newRow("a short \\u escape") << row(R"("a\u12")") << false;
    QTest::newRow("a control character") << row("\"a\x01b\"") << false;
    // Between tokens a new line is white space, but inside a text JSON wants it escaped.
    QTest::newRow("a raw new line") << row("\"a\nb\"") << false;
    // C0 AF would spell the slash, 0x2F, in two bytes, while UTF-8 allows only the shortest form.
    QTest::newRow("an overlong form") << row("\"\xc0\xaf\"") << false;
    // ED A0 80 would be U+D800, which has meaning only in UTF-16 and may not be encoded in UTF-8.
    QTest::newRow("an encoded surrogate") << row("\"\xed\xa0\x80\"") << false;
    // F4 90 80 80 works out as U+110000, one past the last code point.
    QTest::newRow("past U+10FFFF") << row("\"\xf4\x90\x80\x80\"") << false;
    QTest::newRow("a lone continuation byte") << row("\"a\x80\"") << false;
    // C3 announces a second byte, but the closing quotation mark follows; it must not be swallowed
    // as part of the character.
    QTest::newRow("a cut character") << row("\"a\xc3\"") << false;
    QTest::newRow("a byte UTF-8 never has") << row("\"\xff\"") << false;
    QTest::newRow("a misspelt null") << row({}, "nul") << false;
    QTest::newRow("something after the row") << row() + " x" << false;
    QTest::newRow("a second row after it") << row() + row() << false;
    // Only the closing brace is missing, so all members have been read by the time the end is
    // noticed.
    QTest::newRow("cut short") << row().chopped(1) << false;
    QTest::newRow("a missing comma") << row().replace(",\"name\"", "\"name\"") << false;
    QTest::newRow("a trailing comma") << row().replace(",\"name\"", ",,\"name\"") << false;
    QTest::newRow("an array, not an object") << QByteArray("[" + row() + "]") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestListRowReader::readsAsTheTypedReader()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, readDirectly);
    const std::optional<DBRecordResponse> direct = ListRowReader::read(bytes);
    const std::optional<DBRecordResponse> reference = typed(bytes);
    // Checked both ways: taking a row that should be left alone fails, and so does declining a
    // common shape, which would only cost speed and otherwise go unseen.
    QCOMPARE(direct.has_value(), readDirectly);
    // Only a direct result is held against the reference; when there is none, the row passes
    // whatever the typed reader makes of it.
    if (direct) {
        QVERIFY2(reference, "read directly, refused by the typed reader");
        compareRows(*direct, *reference);
    }
}

void TestListRowReader::bytesChangedAtRandom()
{
    // Rows with a few bytes changed, put in or taken out: JSON's own marks, escapes and
    // pieces of UTF-8 where they do and do not belong. The direct reading may leave any
    // of them to the typed reader, but what it reads must be what the typed reader reads.
    const QList<QByteArray> alphabet{"\"",   "\\",      "{",       "}",    "[",
                                     "]",    ",",       ":",       " ",    "\n",
                                     "\x01", "n",       "u",       "0",    "d",
                                     "null", "\\u00e9", "\\ud800", "\xc3", "\xa9",
                                     "\xed", "\xa0",    "\xf0",    "\x9f", "\xef\xbf\xbf",
                                     "\x80", "7",       "e"};
    // The starting rows are the usual one, one with an escape, a null and an empty list, and one
    // with a null file, so the changes land on different values.
    const QList<QByteArray> rows{
        row(),
        row(R"("a\nb")", "null", "[]"),
        row().replace("{\"email\"", "{\"file\":null,\"email\""),
    };
    // The fixed seed gives the same sequence in each run, so a failure can be repeated.
    QRandomGenerator random(20270102);
    // Counts the rows really compared. The check after the loop wants more than 1000 of the 30000,
    // since a reader that declined everything would otherwise pass.
    int readDirectly = 0;
    for (int round = 0; round < 30000; ++round) {
        QByteArray bytes = rows.at(random.bounded(int(rows.size())));
        // bounded(3) gives 0 to 2, so each row gets one to three changes, which may overlap.
        const int changes = 1 + random.bounded(3);
        for (int c = 0; c < changes; ++c) {
            // The added one lets a piece be inserted after the last byte.
            const int at = random.bounded(int(bytes.size()) + 1);
            const QByteArray& piece = alphabet.at(random.bounded(int(alphabet.size())));
            switch (random.bounded(3)) {
            case 0:
                bytes.insert(at, piece);
                break;
            case 1:
                bytes.remove(at, 1 + random.bounded(3));
                break;
            default:
                // Overwrites as many bytes as the piece has, so the length stays the same unless
                // the place is close to the end.
                bytes.replace(at, piece.size(), piece);
                break;
            }
        }
        const std::optional<DBRecordResponse> direct = ListRowReader::read(bytes);
        if (!direct)
            continue;
        ++readDirectly;
        const std::optional<DBRecordResponse> reference = typed(bytes);
        // Percent-encoding keeps the message printable when the bytes are not valid UTF-8, while
        // JSON's own marks stay readable.
        if (!reference)
            QFAIL(qPrintable(QStringLiteral("read directly, refused by the typed reader: ") +
                             QString::fromLatin1(bytes.toPercentEncoding(" {}[]\":,"))));
        compareRows(*direct, *reference);
        // Stops at the first difference and prints the row that caused it; without this the loop
        // would go on after compareRows() had failed.
        if (QTest::currentTestFailed()) {
            qWarning("%s", bytes.toPercentEncoding(" {}[]\":,").constData());
            return;
        }
    }
    // Changes inside a text keep the row readable: the comparison above was made.
    QVERIFY(readDirectly > 1000);
}

void TestListRowReader::sharedTextsStayApart()
{
    // Skills are handed out as shared copies; changing one record's must not change
    // another's.
    auto first = ListRowReader::read(row());
    // The same bytes are read twice, so both records hold equal texts, which may share their
    // storage until one is changed.
    auto second = ListRowReader::read(row());
    QVERIFY(first && second);
    // Changes a skill in place, then the gender, as both are short texts that recur from row to
    // row.
    first->jsonCVData.techSkills[0].append(QStringLiteral("!"));
    first->jsonCVData.gender.clear();
    QCOMPARE(second->jsonCVData.techSkills.at(0), QStringLiteral("C++"));
    QCOMPARE(second->jsonCVData.gender, QStringLiteral("Femenino"));
    // A third read after the change shows that whatever later records are given was not altered
    // either: it would say "C++!" here.
    QCOMPARE(ListRowReader::read(row())->jsonCVData.techSkills.at(0), QStringLiteral("C++"));
}

// Reading rows needs no GUI, so a core application is enough.
QTEST_GUILESS_MAIN(TestListRowReader)
#include "tst_listrowreader.moc"
