/*
 * Checks how the letter is taken out of a model answer that may be plain text, valid JSON or JSON
 * broken by raw line breaks, and how a gender is read from the letter's greeting. Both checks are
 * tables whose rows go through a single comparison, so a new case is a new row. The sample letter
 * serves both: as the expected text of the first table and as a feminine greeting in the second.
 */
#include "intake/rules/invitationreply.h"

#include <QTest>

class TestInvitationReply : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void letter_data();
    void letter();
    void gender_data();
    void gender();
};

static QString u8(const char* text)
{
    return QString::fromUtf8(text);
}

static const QString letterText =
    u8("Estimada Sra. Pérez:\n\nLe agradecemos su participación en el proceso de "
       "selección.\n\nAtentamente,\nDalia Ferrán, Senior Recruiter, Norcasa de México");

void TestInvitationReply::letter_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain letter is trimmed") << u8("\n  ") + letterText + u8("\n\n") << letterText;
    QString escaped = letterText;
    // The sample holds no quotes or backslashes, so escaping its line breaks is enough to make the
    // row valid JSON.
    escaped.replace(u'\n', u8("\\n"));
    QTest::newRow("one-line JSON") << u8("{\"email\": \"") + escaped + u8("\"}") << letterText;
    // A raw line break is illegal inside a JSON string, so a JSON parser rejects this answer and
    // the letter has to be cut out by its quotes.
    QTest::newRow("JSON with raw line breaks") << u8("{\"email\": \"") + letterText + u8("\"}") << letterText;
    QTest::newRow("fenced JSON with raw line breaks")
        << u8("```json\n{\n  \"email\" : \"") + letterText + u8("\"\n}\n```") << letterText;
    // Valid JSON without a string "email" is taken as it came, untrimmed.
    QTest::newRow("JSON without the member")
        << u8(" {\"carta\": \"Hola\"} ") << u8(" {\"carta\": \"Hola\"} ");
    QTest::newRow("JSON with a non-string member") << u8("{\"email\": 3}") << u8("{\"email\": 3}");
    QTest::newRow("top-level array") << u8("[\"email\"]") << u8("[\"email\"]");
    // Text that is not JSON but names "email" in quotes gives an empty letter, not the text
    // itself: no quoted value follows the name.
    QTest::newRow("too few quotes") << u8("Mi \"email\" es") << QString();
    QTest::newRow("no closing quote") << u8("{\"email\": \"Estimado Sr") << QString();
    // The raw line break rules out JSON parsing, so the backslashes stay as they came. The escaped
    // quotes around hola do not end the cut.
    QTest::newRow("quote-cutting keeps escapes")
        << u8("{\"email\": \"Dijo \\\"hola\\\"\nadiós\"}") << u8("Dijo \\\"hola\\\"\nadiós");
    QTest::newRow("empty") << QString() << QString();
}

void TestInvitationReply::letter()
{
    QFETCH(QString, answer);
    QFETCH(QString, expected);
    QCOMPARE(parseInvitationReply(answer), expected);
}

void TestInvitationReply::gender_data()
{
    QTest::addColumn<QString>("letter");
    QTest::addColumn<QString>("gender");

    QTest::newRow("man") << u8("Estimado Sr. López:") << u8("Masculino");
    QTest::newRow("woman") << letterText << u8("Femenino");
    // "Estimado" is enough to decide, without "Sr" after it, so the double form counts as
    // masculine.
    QTest::newRow("either") << u8("Estimado/a candidato/a:") << u8("Masculino");
    QTest::newRow("greeting later in the text") << u8("Buenos días.\nEstimado Sr. López:") << u8("Masculino");
    // The match is case-sensitive, and whatever does not match falls back to Femenino, as the next
    // two rows do.
    QTest::newRow("lower case") << u8("estimado Sr. López:") << u8("Femenino");
    QTest::newRow("no greeting") << u8("Hola") << u8("Femenino");
    QTest::newRow("empty") << QString() << u8("Femenino");
}

void TestInvitationReply::gender()
{
    QFETCH(QString, letter);
    QFETCH(QString, gender);
    QCOMPARE(inferGenderFromLetter(letter), gender);
}

QTEST_GUILESS_MAIN(TestInvitationReply)
#include "tst_invitationreply.moc"
