// The rules that turn the model's lists into token lists and the intake state into the
// record that is stored, apart from any window.
#include "intake/cataloguesplit.h"
#include "intake/intakestate.h"
#include "intake/validatedresume.h"

#include <QPdfDocument>
#include <QTest>

// Columns of a data table travel as QVariant values, so both types are registered as meta-types
// for addColumn and QFETCH to carry them.
Q_DECLARE_METATYPE(TokenForm)
Q_DECLARE_METATYPE(std::optional<RequiredText>)

class TestIntakeRules : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test pairs a slot ending in _data with the slot of the same name and runs that one once
    // per row, so the two names have to stay in step.
    void split_data();
    void split();
    void requiredTexts_data();
    void requiredTexts();
    void recordFields();
    void initialState();
};

static QString u8(const char* text)
{
    return QString::fromUtf8(text);
}

// Each row gives the extracted values, the form wanted for values found in the catalogue, the form
// for the others, and the two lists expected. Column names and types must match the QFETCH calls
// in split().
void TestIntakeRules::split_data()
{
    QTest::addColumn<QStringList>("extracted");
    QTest::addColumn<TokenForm>("inForm");
    QTest::addColumn<TokenForm>("outForm");
    QTest::addColumn<QStringList>("inCatalogue");
    QTest::addColumn<QStringList>("outOfCatalogue");

    // Catalogue: excel -> Excel, trabajo en equipo -> Trabajo en equipo, ÁLGEBRA's key.
    QTest::newRow("technical: both sides as extracted, duplicates kept")
        << QStringList{u8("Excel"), u8("excel"), u8("Figma"), u8("figma")} << TokenForm::asExtracted
        << TokenForm::asExtracted << QStringList{u8("Excel"), u8("excel")}
        << QStringList{u8("Figma"), u8("figma")};
    // Lower-casing makes "trabajo en equipo" and "TRABAJO EN EQUIPO" the same key, so the
    // catalogue's spelling comes out twice: repeats are not merged. "liderazgo situacional" has no
    // key and gets a capital on each word.
    QTest::newRow("soft: catalogue form, new ones capitalised")
        << QStringList{u8("trabajo en equipo"), u8("liderazgo situacional"), u8("TRABAJO EN EQUIPO")}
        << TokenForm::catalogueForm << TokenForm::capitalised
        << QStringList{u8("Trabajo en equipo"), u8("Trabajo en equipo")}
        << QStringList{u8("Liderazgo Situacional")};
    // "ÁLGEBRA" is found only if the accented capital is lowered too. The key is not trimmed: "
    // excel" misses the key "excel" and lands outside the catalogue, with its two leading spaces
    // kept in "  Excel".
    QTest::newRow("languages: the key is the full lower case")
        << QStringList{u8("ÁLGEBRA"), u8("inglés"), u8("  excel")} << TokenForm::catalogueForm
        << TokenForm::capitalised << QStringList{u8("Álgebra")} << QStringList{u8("Inglés"), u8("  Excel")};
    QTest::newRow("nothing extracted") << QStringList() << TokenForm::catalogueForm << TokenForm::capitalised
                                       << QStringList() << QStringList();
}

// Splits every row twice, first with a catalogue of three entries and then with an empty one,
// which needs no expected column of its own.
void TestIntakeRules::split()
{
    QFETCH(QStringList, extracted);
    QFETCH(TokenForm, inForm);
    QFETCH(TokenForm, outForm);
    QFETCH(QStringList, inCatalogue);
    QFETCH(QStringList, outOfCatalogue);

    // Keys are the lower-case form used for looking up, values the spelling to show. A key holding
    // a capital would break that pairing.
    const QHash<QString, QString> catalogue{{u8("excel"), u8("Excel")},
                                            {u8("trabajo en equipo"), u8("Trabajo en equipo")},
                                            {u8("álgebra"), u8("Álgebra")}};
    const CatalogueSplit split = splitByCatalogue(extracted, catalogue, inForm, outForm);
    QCOMPARE(split.inCatalogue, inCatalogue);
    QCOMPARE(split.outOfCatalogue, outOfCatalogue);

    // With no stored candidates every value is new.
    const CatalogueSplit empty = splitByCatalogue(extracted, {}, inForm, outForm);
    QVERIFY(empty.inCatalogue.isEmpty());
    // Comparing sizes shows that nothing is dropped or merged on the way: the technical row's four
    // values, two of them differing only in case, stay four.
    QCOMPARE(empty.outOfCatalogue.size(), extracted.size());
}

// The expected value is the first blank text in the order of the list, whatever else is blank
// after it. An empty optional stands for a state in which all five are filled in.
void TestIntakeRules::requiredTexts_data()
{
    QTest::addColumn<QStringList>("texts"); // name, profession, e-mail, summary, letter
    QTest::addColumn<std::optional<RequiredText>>("blank");

    const QString summary = u8("Ingeniera civil");
    const QString letter = u8("Estimada Sra López:");
    QTest::newRow("all filled in") << QStringList{u8("Ana"), u8("Ingeniera"), u8("ana@correo.es"), summary,
                                                  letter}
                                   << std::optional<RequiredText>();
    // All five are blank here, through spaces, a line break or nothing at all, yet only the name
    // is reported, since it is first in the order.
    QTest::newRow("every one blank: the name first")
        << QStringList{u8(" "), u8(""), u8("\n"), u8(""), u8("")} << std::optional(RequiredText::name);
    QTest::newRow("profession of spaces only")
        << QStringList{u8("Ana"), u8("   "), u8("ana@correo.es"), summary, letter}
        << std::optional(RequiredText::profession);
    // U+2028, the Unicode line separator, has to count as blank just like the carriage return,
    // line feed and tab before it.
    QTest::newRow("e-mail of line breaks and a tab")
        << QStringList{u8("Ana"), u8("Ingeniera"), u8("\r\n\t\u2028"), summary, letter}
        << std::optional(RequiredText::email);
    // Two texts are blank, and the summary wins because it is checked before the letter. The
    // letter's no-break space shows up in no result here; the next row tests a blank letter by
    // itself.
    QTest::newRow("summary empty, letter blank")
        << QStringList{u8("Ana"), u8("Ingeniera"), u8("ana@correo.es"), u8(""), u8("\u00a0")}
        << std::optional(RequiredText::summarizedText);
    // U+3000 is the ideographic space, so blankness is a matter of Unicode white space and not
    // just of ASCII.
    QTest::newRow("letter blank") << QStringList{u8("Ana"), u8("Ingeniera"), u8("ana@correo.es"), summary,
                                                 u8("\u3000 \n")}
                                  << std::optional(RequiredText::invitationMail);
}

// The setters take the texts by position, so each row needs exactly the order noted at the column,
// and at least five entries, because at() asserts on an index out of range.
void TestIntakeRules::requiredTexts()
{
    QFETCH(QStringList, texts);
    QFETCH(std::optional<RequiredText>, blank);

    IntakeState state;
    state.setName(texts.at(0));
    state.setProfession(texts.at(1));
    state.setEmail(texts.at(2));
    state.setSummarizedText(texts.at(3));
    state.setInvitationMail(texts.at(4));
    QCOMPARE(firstBlankRequiredText(state), blank);
}

// Fills the state with untidy input to show which fields are tidied on their way into the record
// and which are stored as typed, then adds PDF bytes and builds the record again.
void TestIntakeRules::recordFields()
{
    IntakeState state;
    state.setName(u8("  ana maría  lópez \n"));
    state.setProfession(u8(" Ingeniera  CIVIL "));
    state.setEmail(u8(" Ana.Lopez@Correo.ES \t"));
    state.setSummarizedText(u8(" Diez años\n"));
    state.setInvitationMail(u8("Estimada Sra López:\n\nGracias."));
    state.setGender(IntakeState::feminine);
    state.setSoftSkillsTokens({u8("Trabajo en equipo")});
    state.setSoftSkillsTokens2({u8("Liderazgo"), u8("Trabajo en equipo")});
    state.setTechSkillsTokens({});
    state.setTechSkillsTokens2({u8("AutoCAD")});
    state.setLanguageTokens({u8("Inglés"), u8("Español")});
    state.setLanguageTokens2({u8("Francés")});

    DBRecordRepresentation::Fields fields = validatedRecordFields(state);
    // The outer white space goes and each word gets a capital, but the two spaces between "maría"
    // and "lópez" stay.
    QCOMPARE(fields.name, u8("Ana María  López"));
    // Unlike the name, the profession keeps its outer spaces, its double space and its capitals.
    QCOMPARE(fields.profession, u8(" Ingeniera  CIVIL "));
    // The address is both trimmed and lower-cased.
    QCOMPARE(fields.email, u8("ana.lopez@correo.es"));
    QCOMPARE(fields.summarizedText, u8(" Diez años\n"));
    QCOMPARE(fields.invitationMail, u8("Estimada Sra López:\n\nGracias."));
    QCOMPARE(fields.jsonCVData.gender, u8("Femenino"));
    // The second token list is appended to the first and repeats are kept, so "Trabajo en equipo",
    // present in both, is stored twice.
    QCOMPARE(fields.jsonCVData.softSkills,
             (QStringList{u8("Trabajo en equipo"), u8("Liderazgo"), u8("Trabajo en equipo")}));
    // An empty first list adds nothing, not even an empty entry.
    QCOMPARE(fields.jsonCVData.techSkills, QStringList{u8("AutoCAD")});
    QCOMPARE(fields.jsonCVData.languages, (QStringList{u8("Inglés"), u8("Español"), u8("Francés")}));
    // No PDF was dropped into this state: the record goes without a file.
    QCOMPARE(fields.file, std::nullopt);

    const QByteArray bytes("%PDF-1.4 the bytes as dropped");
    // The file comes from the bytes alone: with a null document they still reach the record
    // unchanged, although they are no readable PDF.
    state.setPdf(nullptr, bytes);
    fields = validatedRecordFields(state);
    QCOMPARE(fields.file, std::optional(bytes));
}

// Pins what a state holds before anything is dropped. The gender already has a value, while the
// texts and tokens looked at are empty.
void TestIntakeRules::initialState()
{
    const IntakeState state;
    QCOMPARE(state.gender(), u8("Masculino"));
    // A document without pages exists from the start. This check comes first because QVERIFY
    // leaves the function on failure, so the next line does not dereference a null pointer.
    QVERIFY(state.pdfDocument());
    QCOMPARE(state.pdfDocument()->pageCount(), 0);
    QVERIFY(!state.sheetIsShowing() && !state.isTargeted() && !state.dataExtracted());
    QVERIFY(!state.processingError());
    QVERIFY(state.name().isEmpty() && state.techSkillsTokens().isEmpty() &&
            state.languageTokens2().isEmpty());
}

// Runs on a QCoreApplication, so the rules are tested without a display.
QTEST_GUILESS_MAIN(TestIntakeRules)
#include "tst_intakerules.moc"
