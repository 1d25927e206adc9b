/*
 * Feeds invitationCcAddressToSave a table of typed texts and checks both sides of its answer. An
 * accepted row yields the text to store, with the empty text standing for no copy. A refused row
 * yields an error, and the same message is expected for each kind of refusal.
 */
#include "settings/invitationccaddress.h"

#include <QTest>

class TestInvitationCcAddress : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void rule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("stored");

        QTest::newRow("empty: no copy") << "" << true << "";
        // Blanks at both ends are dropped before the check, so this ends as the empty text and is
        // accepted.
        QTest::newRow("spaces alone: no copy") << "  \t " << true << "";
        QTest::newRow("an address") << "seleccion@norcasa.mx" << true << "seleccion@norcasa.mx";
        QTest::newRow("trimmed") << "  rrhh+entrevistas@norcasa.mx\n"
                                 << true << "rrhh+entrevistas@norcasa.mx";
        QTest::newRow("accents in the name") << "selección@norcasa.mx" << true << "selección@norcasa.mx";
        // The marks are stored as typed; nothing is encoded at this stage.
        QTest::newRow("marks the mail URL encodes") << "a%b?c&d#e@x.mx" << true << "a%b?c&d#e@x.mx";
        QTest::newRow("no at sign") << "seleccion.norcasa.mx" << false << "";
        QTest::newRow("nothing before the at sign") << "@norcasa.mx" << false << "";
        QTest::newRow("nothing after the at sign") << "seleccion@" << false << "";
        QTest::newRow("two at signs") << "a@b@norcasa.mx" << false << "";
        // This row and the next also hold two at signs, the case of the row above.
        QTest::newRow("two addresses with a comma") << "a@x.mx,b@x.mx" << false << "";
        QTest::newRow("two addresses with a semicolon") << "a@x.mx;b@x.mx" << false << "";
        QTest::newRow("a space inside") << "rrhh @norcasa.mx" << false << "";
        QTest::newRow("a display name") << "RRHH <rrhh@norcasa.mx>" << false << "";
        QTest::newRow("quotation marks") << "\"rrhh\"@norcasa.mx" << false << "";
    }

    void rule()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QFETCH(QString, stored);
        const auto result = invitationCcAddressToSave(text);
        QCOMPARE(result.has_value(), accepted);
        // Only one side of the result exists, so each branch reads its own; stored is not compared
        // for a refused row.
        if (accepted)
            QCOMPARE(*result, stored);
        else
            QCOMPARE(result.error(), QString("Enter one e-mail address, or leave the field empty"));
    }
};

QTEST_GUILESS_MAIN(TestInvitationCcAddress)
#include "tst_invitationccaddress.moc"
