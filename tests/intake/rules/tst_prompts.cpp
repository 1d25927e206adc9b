/*
 * Pins the exact bytes of the prompts sent to the model and of the variant that is displayed. The
 * pieces are first compared one by one with texts written out here, then the builders are checked
 * to join them in order around the résumé text: header, résumé, line break, instructions, and for
 * an extraction the JSON example. Changing the wording of a prompt therefore means changing the
 * expected text here as well.
 */
#include "intake/rules/prompts.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

class TestPrompts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pieces();
    void exampleJson();
    void extractionPrompt();
    void invitationPrompt();
    void displayedExtractionPrompt();
};

// The expected texts are written out in full, independently of the constants.
static const char header[] =
    "Eres un profesional de recursos humanos y acabas de recibir el siguiente curriculum:\n";
static const char instructions[] =
    "Necesitas extraer la siguiente información del CV\n"
    "Nombre del candidato\n"
    "Profesión del candidato\n"
    "Correo electrónico del candidato\n"
    "Resumen del CV\n"
    "Habilidades personales del candidato (soft skills)\n"
    "Habilidades técnicas del candidato (softskills)\n"
    "Idiomas que habla el candidato (exclusivamente los idiomas, sin el nivel de dominio)\n"
    "Esta información la debes entregar en formato JSON. Este es un ejemplo generado con otro curriculum "
    "para que "
    "uses el mismo formato:\n";
static const char exampleHead[] =
    "{\"name\":\"Inés Robledo Sanz\",\"profession\":\"Diseñadora gráfica\",\"email\":\"";
static const char exampleTail[] =
    "\",\"summarizedText\":\"Inés es una experta diseñadora especializada en marketing\",\"softSkills\":[],"
    "\"techSkills\": [\"Photoshop\",\"Illustrator\",\"Figma\",\"InDesign\",\"Fotografía\"],\"languages\": "
    "[\"Español\",\"Inglés\",\"Alemán\"]}";
static const char invitation[] = "Quiero que generes un texto agradeciéndole al candidato su participación "
                                 "en el proceso de selección en le que "
                                 "se le informe que próximamente se le invitará a una entrevista de trabajo. "
                                 "La respuesta debe ser formal y debe "
                                 "empezar por \"Estimado Sr\" o \"Estimada Sra\" dependiendo del sexo del "
                                 "candidato de la persona y firma con el "
                                 "nombre \"Dalia Ferrán, Senior Recruiter, Norcasa de México\".";

// The address is the one part taken from the tested constants, so a comparison with this result
// cannot reveal a wrong address; exampleJson() checks its characters separately.
static QByteArray example()
{
    return QByteArray(exampleHead) +
           QByteArray(extractionExampleEmail.data(), extractionExampleEmail.size()) + exampleTail;
}

static QByteArray bytes(const QString& text)
{
    return text.toUtf8();
}

void TestPrompts::pieces()
{
    QCOMPARE(QByteArray(extractionPromptHeader.data(), extractionPromptHeader.size()), QByteArray(header));
    // The size counts the final line break and no terminating zero: 84 characters plus 1. The
    // header has no accents, so bytes and characters agree.
    QCOMPARE(extractionPromptHeader.size(), 85);
    QByteArray joined;
    // Each entry must be exactly one line with its own line break at the end, because the entries
    // are joined without a separator.
    for (QUtf8StringView line : extractionInstructions) {
        QVERIFY(line.toString().endsWith(u'\n'));
        QCOMPARE(line.toString().count(u'\n'), 1);
        joined += QByteArray(line.data(), line.size());
    }
    QCOMPARE(joined, QByteArray(instructions));
    QCOMPARE(QByteArray(invitationInstruction.data(), invitationInstruction.size()), QByteArray(invitation));
}

void TestPrompts::exampleJson()
{
    const QByteArray json(extractionExampleJSON.data(), extractionExampleJSON.size());
    QCOMPARE(json, example());
    QVERIFY(!json.contains('\n'));
    // The example is equal to head, address and tail, so equal space counts mean that the address
    // adds none.
    QCOMPARE(json.count(' '), QByteArray(exampleHead).count(' ') + QByteArray(exampleTail).count(' '));

    const QByteArray email(extractionExampleEmail.data(), extractionExampleEmail.size());
    QVERIFY(email.contains('@'));
    // The address is spliced into a JSON string without escaping, so a quote, a backslash or a
    // control character would break the example. Bytes of accented letters fail as well: as signed
    // char they are below the space, as unsigned char above 127.
    for (char c : email)
        QVERIFY(c > ' ' && c < 127 && c != '"' && c != '\\');

    QJsonParseError error;
    const QJsonObject object = QJsonDocument::fromJson(json, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    // The seven members are name, profession, email, summarizedText, softSkills, techSkills and
    // languages. Gender is not among them, as it is inferred from the letter.
    QCOMPARE(object.keys().size(), 7);
    QVERIFY(!object.contains(u"gender"));
    QCOMPARE(object.value(u"email").toString(), QString::fromUtf8(email));
}

void TestPrompts::extractionPrompt()
{
    // The builder adds one line break after the résumé text, even when that text is empty: the
    // header's own break is then followed by a blank line.
    const QByteArray expected = QByteArray(header) + "Ana\n" + instructions + example();
    QCOMPARE(bytes(buildExtractionPrompt(QStringLiteral("Ana"))), expected);
    QCOMPARE(bytes(buildExtractionPrompt(QString())), QByteArray(header) + "\n" + instructions + example());
}

void TestPrompts::invitationPrompt()
{
    // Line breaks inside the résumé text go through unchanged; just the one after "Ingeniero" is
    // added.
    QCOMPARE(bytes(buildInvitationPrompt(QString::fromUtf8("José\nIngeniero"))),
             QByteArray(header) + "José\nIngeniero\n" + invitation);
    QCOMPARE(bytes(buildInvitationPrompt(QString())), QByteArray(header) + "\n" + invitation);
}

void TestPrompts::displayedExtractionPrompt()
{
    // The displayed prompt differs from the sent one by one missing line, the request for
    // technical skills. The JSON example stays whole, so its techSkills member is still shown.
    const QByteArray expected =
        QByteArray(header) + "Ana" +
        "\nNecesitas extraer la siguiente información del CV"
        "\nNombre del candidato\nProfesión del candidato\nCorreo electrónico del candidato\nResumen del CV\n"
        "Habilidades personales del candidato (soft skills)\n"
        "Idiomas que habla el candidato (exclusivamente los idiomas, sin el nivel de dominio)\n"
        "Esta información la debes entregar en formato JSON. Este es un ejemplo generado con otro curriculum "
        "para "
        "que uses el mismo formato:\n" +
        example();
    QCOMPARE(bytes(buildDisplayedExtractionPrompt(QStringLiteral("Ana"))), expected);
    QVERIFY(!buildDisplayedExtractionPrompt(QString()).contains(u"técnicas"));
}

QTEST_GUILESS_MAIN(TestPrompts)
#include "tst_prompts.moc"
