// The rules that turn the intake state into the record that is stored, apart from any
// window.
#include "intake/intakestate.h"
#include "intake/validatedresume.h"

#include <QPdfDocument>
#include <QTest>

// Test data columns are kept in QVariant, so the type has to be known to the meta-type system
// before addColumn() and QFETCH can use it.
Q_DECLARE_METATYPE(std::optional<RequiredText>)

class TestValidatedResume : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void requiredTexts_data();
    void requiredTexts();
    void recordFields();
    void initialState();
};

static QString u8(const char* text)
{
    return QString::fromUtf8(text);
}

// Each row blanks one or more of the five texts and names the one that must be reported. Where
// several are blank, the earliest in form order wins.
void TestValidatedResume::requiredTexts_data()
{
    QTest::addColumn<QStringList>("texts"); // name, profession, e-mail, summary, letter
    QTest::addColumn<std::optional<RequiredText>>("blank");

    const QString summary = u8("Ingeniera civil");
    const QString letter = u8("Estimada Sra López:");
    QTest::newRow("all filled in") << QStringList{u8("Ana"), u8("Ingeniera"), u8("ana@correo.es"), summary,
                                                  letter}
                                   << std::optional<RequiredText>();
    // The blanks are of different kinds (a space, nothing, a line break), and all of them have to
    // count.
    QTest::newRow("every one blank: the name first")
        << QStringList{u8(" "), u8(""), u8("\n"), u8(""), u8("")} << std::optional(RequiredText::name);
    QTest::newRow("profession of spaces only")
        << QStringList{u8("Ana"), u8("   "), u8("ana@correo.es"), summary, letter}
        << std::optional(RequiredText::profession);
    // Includes U+2028, the Unicode line separator, so blank means more than ASCII white space.
    QTest::newRow("e-mail of line breaks and a tab")
        << QStringList{u8("Ana"), u8("Ingeniera"), u8("\r\n\t\u2028"), summary, letter}
        << std::optional(RequiredText::email);
    // The letter holds only a no-break space and is blank as well, but the summary comes before it
    // and is the one reported.
    QTest::newRow("summary empty, letter blank")
        << QStringList{u8("Ana"), u8("Ingeniera"), u8("ana@correo.es"), u8(""), u8("\u00a0")}
        << std::optional(RequiredText::summarizedText);
    // U+3000 is the full-width space. With everything else filled in, the last of the five must
    // still be checked.
    QTest::newRow("letter blank") << QStringList{u8("Ana"), u8("Ingeniera"), u8("ana@correo.es"), summary,
                                                 u8("\u3000 \n")}
                                  << std::optional(RequiredText::invitationMail);
}

void TestValidatedResume::requiredTexts()
{
    QFETCH(QStringList, texts);
    QFETCH(std::optional<RequiredText>, blank);

    // The texts go in exactly as typed, since judging what is blank is left to
    // firstBlankRequiredText().
    IntakeState state;
    state.setName(texts.at(0));
    state.setProfession(texts.at(1));
    state.setEmail(texts.at(2));
    state.setSummarizedText(texts.at(3));
    state.setInvitationMail(texts.at(4));
    QCOMPARE(firstBlankRequiredText(state), blank);
}

void TestValidatedResume::recordFields()
{
    IntakeState state;
    // The name is trimmed and each word gets a capital, but the two spaces inside stay: the result
    // is "Ana María  López".
    state.setName(u8("  ana maría  lópez \n"));
    // Unlike the name and the e-mail, the profession is stored as typed, outer spaces and capitals
    // included.
    state.setProfession(u8(" Ingeniera  CIVIL "));
    // Trimmed and put in lower case, so one address written in two ways gives the same stored
    // e-mail.
    state.setEmail(u8(" Ana.Lopez@Correo.ES \t"));
    state.setSummarizedText(u8(" Diez años\n"));
    state.setInvitationMail(u8("Estimada Sra López:\n\nGracias."));
    state.setGender(IntakeState::feminine);
    // Each kind of skill comes in two lists, which the record joins with the first list in front.
    state.setSoftSkillsTokens({u8("Trabajo en equipo")});
    state.setSoftSkillsTokens2({u8("Liderazgo"), u8("Trabajo en equipo")});
    // An empty first list must leave no empty entry: the result is just "AutoCAD".
    state.setTechSkillsTokens({});
    state.setTechSkillsTokens2({u8("AutoCAD")});
    state.setLanguageTokens({u8("Inglés"), u8("Español")});
    state.setLanguageTokens2({u8("Francés")});

    DBRecordRepresentation::Fields fields = validatedRecordFields(state);
    QCOMPARE(fields.name, u8("Ana María  López"));
    QCOMPARE(fields.profession, u8(" Ingeniera  CIVIL "));
    QCOMPARE(fields.email, u8("ana.lopez@correo.es"));
    QCOMPARE(fields.summarizedText, u8(" Diez años\n"));
    QCOMPARE(fields.invitationMail, u8("Estimada Sra López:\n\nGracias."));
    QCOMPARE(fields.jsonCVData.gender, u8("Femenino"));
    // Joined without removing repeats, so "Trabajo en equipo", present in both lists, appears
    // twice.
    QCOMPARE(fields.jsonCVData.softSkills,
             (QStringList{u8("Trabajo en equipo"), u8("Liderazgo"), u8("Trabajo en equipo")}));
    QCOMPARE(fields.jsonCVData.techSkills, QStringList{u8("AutoCAD")});
    QCOMPARE(fields.jsonCVData.languages, (QStringList{u8("Inglés"), u8("Español"), u8("Francés")}));
    // No PDF was dropped into this state: the record goes without a file.
    QCOMPARE(fields.file, std::nullopt);

    const QByteArray bytes("%PDF-1.4 the bytes as dropped");
    // The document is null on purpose: the stored file comes from the bytes alone.
    state.setPdf(nullptr, bytes);
    // Built again because the fields are values taken from the state at the time of the call.
    fields = validatedRecordFields(state);
    QCOMPARE(fields.file, std::optional(bytes));
}

void TestValidatedResume::initialState()
{
    const IntakeState state;
    // A gender is set from the start, so a record has one even if nobody chooses it.
    QCOMPARE(state.gender(), u8("Masculino"));
    // The document exists before anything is dropped and has no pages, so code that shows it does
    // not meet a null pointer at the start.
    QVERIFY(state.pdfDocument());
    QCOMPARE(state.pdfDocument()->pageCount(), 0);
    QVERIFY(!state.sheetIsShowing() && !state.isTargeted() && !state.dataExtracted());
    QVERIFY(!state.processingError());
    QVERIFY(state.name().isEmpty() && state.techSkillsTokens().isEmpty() &&
            state.languageTokens2().isEmpty());
}

// No widgets are used here, so the test runs without a GUI application or a display.
QTEST_GUILESS_MAIN(TestValidatedResume)
#include "tst_validatedresume.moc"
