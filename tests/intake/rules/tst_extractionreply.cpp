/*
 * Checks how a language model's answer is turned into candidate data. Code fences are stripped,
 * then an object with at least one English member is read strictly, without mending its values.
 * Anything else goes to a tolerant fallback, which reads Spanish member names, then searches the
 * remaining values for an address and a long text, and puts Spanish among the languages. The
 * captured console lines tell which way an answer went, so a ConsoleCapture has to exist before
 * the call it watches. The helpers for fences, capitals and dynamic values are also tested by
 * themselves.
 */
#include "consolecapture.h"
#include "intake/rules/codefences.h"
#include "intake/rules/dynamicjsonvalue.h"
#include "intake/rules/extractedinforepresentation.h"
#include "intake/rules/extractionreply.h"
#include "intake/rules/prompts.h"
#include "intake/rules/textcase.h"
#include "qtspanish.h"

#include <QTest>

class TestExtractionReply : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fences_data();
    void fences();
    void strictDecode_data();
    void strictDecode();
    void fallbackOnInvalidJson();
    void rfcGrammar_data();
    void rfcGrammar();
    void fallbackOnTopLevelArray();
    void fallbackSpanishMembers();
    void fallbackSecondPass();
    void fallbackGender_data();
    void fallbackGender();
    void capitalising_data();
    void capitalising();
    void valueText();
};

// Turns UTF-8 source text into a QString. It is an ordinary function: the parenthesis keeps u8(
// from being read as the prefix of a literal.
static QString u8(const char* text)
{
    return QString::fromUtf8(text);
}

static QString example()
{
    return extractionExampleJSON.toString();
}

// The answer follows the first of these and the parser's reason the second, so tests compare the
// prefix joined with the rest.
static const QString validLine = QStringLiteral("Data extraction response (valid JSON): ");
static const QString failedLine = QStringLiteral("Direct JSON parsing failed: ");
static const QString fallbackLine = QStringLiteral("Falling back to ExtractedInfoRepresentation parsing");
// The line break belongs to the entry: it is printed as part of one message and captured with it.
static const QString illegalLine = QStringLiteral("*** Illegal JSON string\n");

// What the prompt's own example must decode to, so a change to that example needs the same change
// here. The values are given by position and must follow the order of the struct.
static ExtractedCandidateData inesData()
{
    return {u8("Inés Robledo Sanz"),
            u8("Diseñadora gráfica"),
            extractionExampleEmail.toString(),
            u8("Inés es una experta diseñadora especializada en marketing"),
            {u8("Photoshop"), u8("Illustrator"), u8("Figma"), u8("InDesign"), u8("Fotografía")},
            {},
            {u8("Español"), u8("Inglés"), u8("Alemán")}};
}

// What the fallback returns when it finds nothing. Spanish is still listed, while a strict reading
// leaves the languages empty, so the two outcomes can be told apart by the data as well as by the
// log.
static ExtractedCandidateData fallbackEmpty()
{
    ExtractedCandidateData data;
    data.languages = QStringList{u8("Español")};
    return data;
}

void TestExtractionReply::fences_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << u8("{\"a\":1}") << u8("{\"a\":1}");
    QTest::newRow("json tag") << u8("```json\n{\"a\":1}\n```") << u8("{\"a\":1}");
    QTest::newRow("no tag") << u8("```\n{\"a\":1}\n```") << u8("{\"a\":1}");
    // Only a lower-case tag is taken for one. The fence marks go and JSON stays behind as text,
    // which later makes the answer unreadable.
    QTest::newRow("upper-case tag stays") << u8("```JSON\n{\"a\":1}\n```") << u8("JSON\n{\"a\":1}");
    QTest::newRow("unclosed") << u8("```json {\"a\":1}") << u8("{\"a\":1}");
    // Trimming has to know more than ASCII spaces: no-break and ideographic spaces, the next-line
    // character and the line and paragraph separators stand around the fence, and a tab follows
    // the tag.
    QTest::newRow("unicode white space")
        << u8("\u00a0\u3000\v\f\r\n\u0085\u2028 ```json\t{\"a\":1}```\u2029\u2003\t") << u8("{\"a\":1}");
    // The two ends are handled apart: the closing marks at the end go, but the opening ones stay
    // since the text does not start with them.
    QTest::newRow("text around the fence stays")
        << u8("Aquí está:\n```json\n{}\n```") << u8("Aquí está:\n```json\n{}");
}

void TestExtractionReply::fences()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(stripCodeFences(input), expected);
}

void TestExtractionReply::strictDecode_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<ExtractedCandidateData>("expected");
    QTest::addColumn<QStringList>("log");

    QTest::newRow("plain object") << example() << inesData() << QStringList{validLine + example()};
    // A valid answer inside fences is decoded without any log line.
    QTest::newRow("fenced with json")
        << u8("```json\n") + example() + u8("\n```") << inesData() << QStringList();
    // The line shows the text after trimming, not the answer as it came.
    QTest::newRow("object with white space around it")
        << u8("\n  ") + example() + u8("\n") << inesData() << QStringList{validLine + example()};

    const QString spanish = u8("{\"nombre\":\"Ana\",\"profesion\":\"Ingeniera\",\"correo\":\"ana@correo.es\","
                               "\"resumen\":\"Ingeniera civil\",\"habilidades_tecnicas\":[\"AutoCAD\"],"
                               "\"habilidades_personales\":[\"Liderazgo\"],\"idiomas\":[\"inglés\"]}");
    // None of the English members: the values are there under Spanish names, and the
    // fallback's table reads them (capitalised name, lower-case address, Spanish first).
    ExtractedCandidateData spanishData;
    spanishData.name = u8("Ana");
    spanishData.profession = u8("Ingeniera");
    spanishData.email = u8("ana@correo.es");
    spanishData.summarizedText = u8("Ingeniera civil");
    spanishData.techSkills = QStringList{u8("AutoCAD")};
    spanishData.softSkills = QStringList{u8("Liderazgo")};
    spanishData.languages = QStringList{u8("Español"), u8("Inglés")};
    QTest::newRow("Spanish members are read by the fallback")
        << spanish << spanishData << QStringList{validLine + spanish, fallbackLine};
    // Upper-case names and mixed-case addresses are put right by the fallback: ANA PÉREZ becomes
    // Ana Pérez and the address goes to lower case. With no languages given, only Español is
    // listed.
    const QString fencedSpanish = u8("```json\n{\"nombre\":\"ANA PÉREZ\",\"correo\":\"Ana@Correo.ES\"}\n```");
    ExtractedCandidateData fencedSpanishData = fallbackEmpty();
    fencedSpanishData.name = u8("Ana Pérez");
    fencedSpanishData.email = u8("ana@correo.es");
    QTest::newRow("fenced Spanish members")
        << fencedSpanish << fencedSpanishData << QStringList{fallbackLine};
    // One English member is enough to read the object strictly, as the model was asked.
    const QString oneEnglish = u8("{\"name\":\"Ana\",\"profesion\":\"Ingeniera\",\"idiomas\":[\"inglés\"]}");
    // The Spanish members beside the English one are ignored, and the languages stay empty because
    // the fallback never runs.
    ExtractedCandidateData oneEnglishData;
    oneEnglishData.name = u8("Ana");
    QTest::newRow("an English member keeps the strict reading")
        << oneEnglish << oneEnglishData << QStringList{validLine + oneEnglish};
    // With no English member at all the object goes to the fallback, although it is valid, so both
    // lines are logged.
    QTest::newRow("an empty object") << u8("{}") << fallbackEmpty()
                                     << QStringList{validLine + u8("{}"), fallbackLine};

    // Every member but the name has a wrong type or nothing in it. One number among the skills
    // empties that whole list, so C++ and Qt are lost too, and the name keeps its spaces and small
    // letters.
    const QString mixed =
        u8("{\"name\":\"  ana  \",\"profession\":7,\"email\":null,\"summarizedText\":[\"x\"],"
           "\"techSkills\":[\"C++\",3,\"Qt\"],\"softSkills\":\"Liderazgo\",\"languages\":[]}");
    ExtractedCandidateData mixedData;
    mixedData.name = u8("  ana  ");
    QTest::newRow("members of the wrong type are empty")
        << mixed << mixedData << QStringList{validLine + mixed};
}

void TestExtractionReply::strictDecode()
{
    QFETCH(QString, answer);
    QFETCH(ExtractedCandidateData, expected);
    QFETCH(QStringList, log);

    // Capturing starts before the call, or the lines it prints would be missed.
    ConsoleCapture console;
    const ExtractedCandidateData data = parseExtractionReply(answer);
    // Compared one member at a time, so a failure shows which one differs.
    QCOMPARE(data.name, expected.name);
    QCOMPARE(data.profession, expected.profession);
    QCOMPARE(data.email, expected.email);
    QCOMPARE(data.summarizedText, expected.summarizedText);
    QCOMPARE(data.techSkills, expected.techSkills);
    QCOMPARE(data.softSkills, expected.softSkills);
    QCOMPARE(data.languages, expected.languages);
    QCOMPARE(console.lines(), log);
}

void TestExtractionReply::fallbackOnInvalidJson()
{
    {
        // The console is English, also with Qt's Spanish texts installed for the windows.
        const std::unique_ptr<QTranslator> spanish = installQtSpanish();
        // The translator lives only in this block, so the blocks below run without the catalogue.
        QVERIFY(spanish);
        ConsoleCapture console;
        parseExtractionReply(u8("{nope"));
        // value(0) gives an empty text if nothing was logged, so the comparison fails instead of
        // the list access.
        QCOMPARE(console.lines().value(0), failedLine + u8("unterminated object"));
    }
    {
        ConsoleCapture console;
        const QString answer = example() + u8("\nEspero que te sirva.");
        // The object in front is complete, yet nothing is taken from it once other text follows.
        QCOMPARE(parseExtractionReply(answer), fallbackEmpty());
        const QStringList lines = console.lines();
        QCOMPARE(lines.size(), 4);
        // Only the presence of a reason is checked here, not its wording.
        QVERIFY2(lines.at(0).startsWith(failedLine) && lines.at(0).size() > failedLine.size(),
                 qPrintable(lines.at(0)));
        QCOMPARE(lines.at(1), fallbackLine);
        QCOMPARE(lines.at(2), illegalLine);
        QCOMPARE(lines.at(3), u8("JSON = ") + answer);
    }
    {
        // The upper-case tag survives fence stripping, so the object cannot be read.
        ConsoleCapture console;
        const QString answer = u8("```JSON\n") + example() + u8("\n```");
        QCOMPARE(parseExtractionReply(answer), fallbackEmpty());
        const QStringList lines = console.lines();
        QCOMPARE(lines.size(), 4);
        QVERIFY(lines.at(0).startsWith(failedLine));
        // The first JSON is the label of the log line and the second the leftover tag: what is
        // logged is the text after the fences were stripped.
        QCOMPARE(lines.at(3), u8("JSON = JSON\n") + example());
    }
    {
        ConsoleCapture console;
        // An empty answer is no special case; it fails to parse and logs the same four entries.
        QCOMPARE(parseExtractionReply(QString()), fallbackEmpty());
        QCOMPARE(console.lines().size(), 4);
    }
    {
        // Standard JSON has no raw line break inside a string, though QJsonDocument takes one.
        ConsoleCapture console;
        const QString answer = u8("{\"name\":\"Ana\",\"summarizedText\":\"Uno\nDos\"}");
        QCOMPARE(parseExtractionReply(answer), fallbackEmpty());
        const QStringList lines = console.lines();
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines.at(0), failedLine + u8("unescaped control character in string"));
        QCOMPARE(lines.at(2), illegalLine);
        // An escaped line break and a control character outside strings are fine.
        QCOMPARE(parseExtractionReply(u8("{\"name\":\n\t\"Uno\\nDos \\\\\"}")).name, u8("Uno\nDos \\"));
    }
}

void TestExtractionReply::rfcGrammar_data()
{
    // Each value is put in as an extra member beside a good name, so one fault anywhere must cost
    // the name as well.
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("fault"); // empty: standard JSON

    QTest::newRow("every standard escape")
        << u8("\"\\\" \\\\ \\/ \\b \\f \\n \\r \\t \\u00e9 \\uD83D\\uDE00\"") << QString();
    QTest::newRow("numbers") << u8("[0, -0, 7, -12.50, 1e5, 1E+5, 2.5e-3, 0.0]") << QString();
    // JSON knows only the escapes of the first row. The apostrophe, hex and bell forms here and
    // below belong to C and similar languages.
    QTest::newRow("apostrophe escape") << u8("\"l\\'Hospitalet\"") << u8("invalid escape sequence");
    QTest::newRow("hex escape") << u8("\"\\x41\"") << u8("invalid escape sequence");
    QTest::newRow("bell escape") << u8("\"\\a\"") << u8("invalid escape sequence");
    // The standard wants a digit on both sides of the point, which this and the next two rows each
    // break in another place.
    QTest::newRow("trailing point") << u8("1.") << u8("illegal number");
    QTest::newRow("leading point") << u8(".5") << u8("illegal number");
    QTest::newRow("point before exponent") << u8("1.e5") << u8("illegal number");
    QTest::newRow("raw tab in a string") << u8("\"a\tb\"") << u8("unescaped control character in string");
}

// Whatever QJsonDocument lets through that standard JSON refuses takes the tolerant path
// with its log lines, in the strict decode and in the dynamic reader alike.
void TestExtractionReply::rfcGrammar()
{
    QFETCH(QString, value);
    QFETCH(QString, fault);

    // The name is an English member, so a value without a fault leads to the strict reading and
    // Ana comes back.
    const QString answer = u8("{\"name\":\"Ana\",\"x\":") + value + u8("}");
    ConsoleCapture console;
    const ExtractedCandidateData data = parseExtractionReply(answer);
    if (fault.isEmpty()) {
        QCOMPARE(data.name, u8("Ana"));
        QCOMPARE(console.lines(), QStringList{validLine + answer});
        // Both readers must agree on what is standard, so the dynamic one is asked about the same
        // text.
        QVERIFY(DynamicJsonValue::parse(answer));
        return;
    }
    QCOMPARE(data, fallbackEmpty());
    // The lines are copied before the dynamic reader is tried, so nothing that it prints is
    // counted among the four.
    const QStringList lines = console.lines();
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.at(0), failedLine + fault);
    QCOMPARE(lines.at(1), fallbackLine);
    QCOMPARE(lines.at(2), illegalLine);
    QVERIFY(!DynamicJsonValue::parse(answer));
    // The same fault deeper in the document, and in an array at the top, is found too.
    QVERIFY(!DynamicJsonValue::parse(u8("[{\"a\":[1,{\"b\":") + value + u8("}]}]")));
}

void TestExtractionReply::fallbackOnTopLevelArray()
{
    const QString summary =
        u8("Ingeniera de software con diez años de experiencia en sistemas distribuidos y "
           "equipos ágiles.");
    // Guards the sample itself: a text of 80 characters or fewer is not taken as a summary, and
    // the check further down would then fail for a reason hard to see.
    QVERIFY(summary.size() >= 81);
    const QString answer =
        u8("[{\"nombre\":\"Ana\"},\"Ana.Perez@Correo.ES\",\"") + summary + u8("\",[\"x@y.z\"]]");

    ConsoleCapture console;
    const ExtractedCandidateData data = parseExtractionReply(answer);
    // Only the second pass looks at array elements; the nested object and array are skipped.
    QCOMPARE(console.lines(), (QStringList{validLine + answer, fallbackLine}));
    // Ana stands in an object inside the array, and the search does not go down into it.
    QCOMPARE(data.name, QString());
    QCOMPARE(data.email, u8("ana.perez@correo.es"));
    QCOMPARE(data.summarizedText, summary);
    QCOMPARE(data.languages, QStringList{u8("Español")});
}

void TestExtractionReply::fallbackSpanishMembers()
{
    // The second argument is the invitation letter, left empty here because only the JSON members
    // matter.
    const ExtractedInfoRepresentation info(
        u8("{\"nombre\":\"ANA PÉREZ\",\"profesion\":\"ingeniera CIVIL\",\"correo\":\"Ana.Perez@Correo.ES\","
           "\"resumen\":\"Diez años\",\"habilidades_personales\":[\"Liderazgo\",7,null,[\"a\"]],"
           "\"habilidades_tecnicas\":[\"AutoCAD\"],\"idiomas\":[\"español\",\"inglés\",\"ESPAÑOL\","
           "\"FRANCÉS\"]}"),
        QString());
    QCOMPARE(info.name, u8("Ana Pérez"));
    // Unlike the name, the profession keeps its letters as they came.
    QCOMPARE(info.profession, u8("ingeniera CIVIL"));
    QCOMPARE(info.email, u8("ana.perez@correo.es"));
    QCOMPARE(info.summarizedText, u8("Diez años"));
    // Items that are not strings become text instead of being dropped: the number its digits, null
    // the word, and the inner array its indented JSON.
    QCOMPARE(info.softSkills, (QStringList{u8("Liderazgo"), u8("7"), u8("null"), u8("[\n    \"a\"\n]")}));
    QCOMPARE(info.techSkills, QStringList{u8("AutoCAD")});
    // Repeats are found after capitalising, so español and ESPAÑOL are one entry, and the others
    // follow in their first order.
    QCOMPARE(info.languages, (QStringList{u8("Español"), u8("Inglés"), u8("Francés")}));

    const ExtractedInfoRepresentation nulls(u8("{\"nombre\":null,\"correo_electronico\":\"X@Y.ES\","
                                               "\"habilidades_tecnicas\":[],\"idiomas\":\"inglés\"}"),
                                            QString());
    // A null is read as the text "null" and then capitalised like any other name.
    QCOMPARE(nulls.name, u8("Null"));
    QCOMPARE(nulls.email, u8("x@y.es"));
    // A member that is not there leaves the optional unset, which differs from an empty text.
    QVERIFY(!nulls.profession);
    QVERIFY(!nulls.summarizedText);
    QVERIFY(nulls.techSkills.isEmpty());
    // The languages must come as a list; the plain text "inglés" is passed over and only Español
    // is left.
    QCOMPARE(nulls.languages, QStringList{u8("Español")});
}

void TestExtractionReply::fallbackSecondPass()
{
    // 80 letters and an é make 81 characters, the shortest text that counts as a summary.
    const QString longText = QString(80, u'x') + u8("é");
    const ExtractedInfoRepresentation info(
        u8("{\"contacto\":\"Ana@Correo.ES\",\"otro\":\"b@c.d\",\"perfil\":\"") + longText +
            u8("\",\"lista\":[\"z@z.z\"],\"nombre\":\"ana\"}"),
        QString());
    // Members are visited in key order: "contacto" gives the address, which "otro" does
    // not replace, and the 81-character "perfil" becomes the summary.
    QCOMPARE(info.email, u8("ana@correo.es"));
    QCOMPARE(info.summarizedText, longText);
    // The name comes from its own member in the first pass; the search for addresses and long
    // texts does not disturb it.
    QCOMPARE(info.name, u8("Ana"));

    // A value of 80 characters is not a summary.
    const ExtractedInfoRepresentation shortText(u8("{\"perfil\":\"") + QString(80, u'x') + u8("\"}"),
                                                QString());
    QVERIFY(!shortText.summarizedText);
    QVERIFY(!shortText.email);
    // Nor is one of 80 characters whose accents are combining marks (120 UTF-16 units).
    const QString decomposed = QString(40, u'x') + u8("e\u0301").repeated(40);
    // The limit goes by characters as a reader sees them. Going by size(), these 120 units would
    // pass it.
    const ExtractedInfoRepresentation marks(u8("{\"perfil\":\"") + decomposed + u8("\"}"), QString());
    QVERIFY(!marks.summarizedText);

    // An e-mail member from the first pass is never replaced.
    const ExtractedInfoRepresentation kept(u8("{\"email\":\"A@B.C\",\"web\":\"x@y.z\"}"), QString());
    QCOMPARE(kept.email, u8("a@b.c"));
}

void TestExtractionReply::fallbackGender_data()
{
    QTest::addColumn<QString>("letter");
    QTest::addColumn<std::optional<QString>>("gender");

    // With no letter to judge by, the result is Femenino, not an unset value.
    QTest::newRow("empty") << QString() << std::optional<QString>(u8("Femenino"));
    QTest::newRow("man") << u8("Estimado Sr. López:") << std::optional<QString>(u8("Masculino"));
    QTest::newRow("woman") << u8("Estimada Sra. López:") << std::optional<QString>(u8("Femenino"));
    // A greeting written for both leaves the gender unset.
    QTest::newRow("either") << u8("Estimado/a candidato/a:") << std::optional<QString>();
}

void TestExtractionReply::fallbackGender()
{
    QFETCH(QString, letter);
    QFETCH(std::optional<QString>, gender);
    // An empty object has no gender to give, so the result can come only from the letter.
    const ExtractedInfoRepresentation info(u8("{}"), letter);
    QCOMPARE(info.gender, gender);
    QCOMPARE(info.invitationMail, letter);
}

void TestExtractionReply::capitalising_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");

    QTest::newRow("upper") << u8("ANA PÉREZ") << u8("Ana Pérez");
    QTest::newRow("lower") << u8("ñandú ágil") << u8("Ñandú Ágil");
    // Each run of white space is kept as it is, also at the ends; it only marks where the next
    // word starts.
    QTest::newRow("separators kept") << u8("  ana\tmaría\n lópez ") << u8("  Ana\tMaría\n López ");
    // The letter after a hyphen is lowered like the rest of the word, so JOSÉ becomes josé.
    QTest::newRow("hyphen is inside a word") << u8("maría-JOSÉ") << u8("María-josé");
    // These letters take two UTF-16 units each, so case has to be changed by whole code points.
    // Unit by unit they would stay as they were.
    QTest::newRow("non-BMP") << u8("𐐨𐐨 x") << u8("𐐀𐐨 X");
    QTest::newRow("empty") << QString() << QString();
}

void TestExtractionReply::capitalising()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(capitalized(input), expected);
}

void TestExtractionReply::valueText()
{
    const std::optional<DynamicJsonValue> value = DynamicJsonValue::parse(
        u8("{\"s\":\"texto\",\"i\":3,\"d\":2.5,\"t\":true,\"n\":null,\"o\":{\"k\":[1]}}"));
    QVERIFY(value);
    QStringList texts, strings;
    // The entries come sorted by key, not in the order of the text, so the expected lists start
    // with d although s is written first.
    for (const auto& [key, member] : value->entries()) {
        texts.append(key + u'=' + member.text().value_or(u8("<none>")));
        strings.append(key + u'=' + member.stringValue());
    }
    // text() has something for every member here: null gives its name, and the object its JSON
    // indented by four spaces.
    QCOMPARE(texts, (QStringList{u8("d=2.5"), u8("i=3"), u8("n=null"),
                                 u8("o={\n    \"k\": [\n        1\n    ]\n}"), u8("s=texto"), u8("t=true")}));
    // stringValue() differs for null and for the object, which both give an empty text.
    QCOMPARE(strings, (QStringList{u8("d=2.5"), u8("i=3"), u8("n="), u8("o="), u8("s=texto"), u8("t=true")}));

    // A text or a number alone is refused although the standard allows it at the top; so is an
    // object with words after it, while white space around an array does no harm.
    QVERIFY(!DynamicJsonValue::parse(u8("\"texto\"")));
    QVERIFY(!DynamicJsonValue::parse(u8("3")));
    QVERIFY(!DynamicJsonValue::parse(u8("{} y más")));
    QVERIFY(DynamicJsonValue::parse(u8(" [] ")));

    // Capturing starts only here, so lines printed by the refused texts above are not counted.
    ConsoleCapture console;
    // An undefined value is the case without any text, and asking for it leaves one line on the
    // console.
    QCOMPARE(DynamicJsonValue(QJsonValue(QJsonValue::Undefined)).text(), std::nullopt);
    QCOMPARE(console.lines().size(), 1);
}

QTEST_GUILESS_MAIN(TestExtractionReply)
#include "tst_extractionreply.moc"
