/*
 * Checks how an invitation letter becomes a mailto URL and what happens when the desktop is asked
 * to open it. The data-driven test compares the built text with a hand-encoded expectation, then
 * parses the URL back to show that neither letter nor address added a key. The two tests of open()
 * set the copy address in the shared AppSettings before calling it, then look at the caught URLs,
 * the console or the failure alert. The failing case changes the process environment without
 * restoring it, so its slot has to stay last.
 */
#include "candidates/invitationmail.h"
#include "consolecapture.h"
#include "mailcatcher.h"
#include "settings/store/appsettings.h"

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

namespace {

// Written already percent-encoded because mailto() pastes it in as is: %C3%B3 is the UTF-8 form of
// ó and %20 a space.
const QString subject = "Invitaci%C3%B3n%20a%20entrevista%20a%20Norcasa";

// Encodes nothing itself, so callers pass all three arguments in encoded form. An empty cc drops
// the whole key: "a", "", "b" gives mailto:a?subject=...&body=b, while a cc of "c" gives
// mailto:a?cc=c&subject=...&body=b.
QString mailto(const QString& to, const QString& cc, const QString& body)
{
    return "mailto:" + to + (cc.isEmpty() ? QString("?") : QString("?cc=" + cc + "&")) +
           "subject=" + subject + "&body=" + body;
}

} // namespace

class TestInvitationMail : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void urlText_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("cc");
        QTest::addColumn<QString>("letter");
        QTest::addColumn<QString>("url");

        QTest::newRow("greeting, line feed and accents")
            << "ana@x.com"
            << "seleccion@norcasa.mx"
            << "Estimada Sra:\ninformación"
            << mailto("ana@x.com", "seleccion@norcasa.mx", "Estimada%20Sra:%0Ainformaci%C3%B3n");
        QTest::newRow("the allowed marks pass")
            << "ana@x.com"
            << ""
            << "!$'()*+,-.:;[]_~" << mailto("ana@x.com", "", "!$'()*+,-.:;[]_~");
        // Each non-ASCII character is expected as its UTF-8 bytes: é gives two, € three and the
        // emoji four. The tab becomes %09.
        QTest::newRow("everything else is encoded, UTF-8 bytes upper-case")
            << "ana@x.com"
            << ""
            << "a/b?c#d%e\"<>@ é€😀\t"
            << mailto("ana@x.com", "", "a%2Fb%3Fc%23d%25e%22%3C%3E%40%20%C3%A9%E2%82%AC%F0%9F%98%80%09");
        // After C++ escaping, the letter holds one backslash before n, one before t, two before a
        // capital N and one at the end. Only the lower-case n pair turns into %0A; the others stay
        // as %5C.
        QTest::newRow("backslash n becomes a line break, any other backslash stays")
            << "ana@x.com"
            << ""
            << "Gracias.\\nSaludos \\t \\\\N \\"
            << mailto("ana@x.com", "", "Gracias.%0ASaludos%20%5Ct%20%5C%5CN%20%5C");
        // The letter holds a, two backslashes, n and b. The second backslash pairs with n and
        // becomes %0A, which leaves the first as %5C.
        QTest::newRow("a doubled backslash before n keeps one backslash")
            << "ana@x.com"
            << ""
            << "a\\\\nb" << mailto("ana@x.com", "", "a%5C%0Ab");
        // The percent sign is itself encoded as %25, so the letter decodes back to the same four
        // characters instead of to a backslash and n.
        QTest::newRow("an encoded %5Cn in the letter is not a line break")
            << "ana@x.com"
            << ""
            << "%5Cn" << mailto("ana@x.com", "", "%255Cn");
        QTest::newRow("the letter cannot add a recipient")
            << "ana@x.com"
            << ""
            << "Saludos&bcc=intruso@example.com&cc=otro@example.com"
            << mailto("ana@x.com", "", "Saludos%26bcc%3Dintruso%40example.com%26cc%3Dotro%40example.com");
        QTest::newRow("empty letter keeps the body key") << "ana@x.com"
                                                         << ""
                                                         << "" << mailto("ana@x.com", "", "");
        QTest::newRow("plus and dot in addresses reach the mail program")
            << "luis.o+cv@x.com"
            << "rrhh+entrevistas@norcasa.mx"
            << "Hola" << mailto("luis.o+cv@x.com", "rrhh+entrevistas@norcasa.mx", "Hola");
        // In addresses @ and = stay literal while ?, &, # and % are encoded. The bare = inside cc
        // does no harm because QUrlQuery splits a pair at its first =, so the rest remains part of
        // the value.
        QTest::newRow("an address cannot rewrite the query")
            << "a?bcc=x@y.com&subject=Hola#frag%@x.com"
            << "c&bcc=z@y.com?#"
            << "Hola"
            << mailto("a%3Fbcc=x@y.com%26subject=Hola%23frag%25@x.com", "c%26bcc=z@y.com%3F%23", "Hola");
    }

    void urlText()
    {
        QFETCH(QString, email);
        QFETCH(QString, cc);
        QFETCH(QString, letter);
        QFETCH(QString, url);
        // The call takes the letter before the copy address, while the columns list cc first. All
        // are strings, so the compiler would not notice a swap.
        QCOMPARE(invitationmail::urlText(email, letter, cc), url);

        // Parsed, the draft has exactly its keys (cc only with a copy address), holding
        // what was meant.
        const std::optional<QUrl> parsed = invitationmail::url(email, letter, cc);
        QVERIFY(parsed);
        QCOMPARE(parsed->toString(QUrl::FullyEncoded), url);
        QCOMPARE(parsed->path(QUrl::FullyDecoded), email);
        const QUrlQuery query(*parsed);
        // Not const, because the cc pair is taken off the front below. That leaves subject at 0
        // and body at 1 with or without a copy address.
        auto items = query.queryItems(QUrl::FullyDecoded);
        if (cc.isEmpty()) {
            QVERIFY(!query.hasQueryItem("cc"));
        } else {
            QCOMPARE(items.takeFirst(), (std::pair<QString, QString>("cc", cc)));
        }
        // A key smuggled in through the letter or an address would raise this count above two.
        QCOMPARE(items.size(), 2);
        QCOMPARE(items.at(0), (std::pair<QString, QString>("subject", "Invitación a entrevista a Norcasa")));
        QCOMPARE(items.at(1).first, QString("body"));
        QCOMPARE(items.at(1).second, QString(letter).replace("\\n", "\n"));
    }

    // The length of catcher.opened tells success from refusal: it is 1 after the first call, still
    // 1 after two bad addresses, and 2 after the last call.
    void openHandsTheDraftToTheMailProgram()
    {
        MailCatcher catcher;
        AppSettings::shared().setInvitationCcAddress("seleccion@norcasa.mx");
        ConsoleCapture console;

        invitationmail::open("ana@x.com", "Estimada Sra:\nGracias.");
        QCOMPARE(catcher.opened.size(), 1);
        QCOMPARE(catcher.opened.at(0).toString(QUrl::FullyEncoded),
                 mailto("ana@x.com", "seleccion@norcasa.mx", "Estimada%20Sra:%0AGracias."));

        // A space in either address makes no URL: nothing opens, the console says why.
        invitationmail::open("ana maria@x.com", "Hola");
        AppSettings::shared().setInvitationCcAddress("rrhh @norcasa.mx");
        invitationmail::open("ana@x.com", "Hola");
        QCOMPARE(catcher.opened.size(), 1);
        const QStringList lines = console.lines();
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.at(0).startsWith("❌ Invitation mail not opened: "));
        QVERIFY(lines.at(0).contains("ana maria@x.com"));
        QVERIFY(lines.at(1).contains("rrhh @norcasa.mx"));

        // With no copy address the cc key disappears, and an empty letter still opens a draft.
        AppSettings::shared().setInvitationCcAddress("");
        invitationmail::open("ana@x.com", "");
        QCOMPARE(catcher.opened.size(), 2);
        QCOMPARE(catcher.opened.at(1).toString(QUrl::FullyEncoded), mailto("ana@x.com", "", ""));
        QVERIFY(!catcher.opened.at(1).toString().contains("cc="));
    }

    // Last: with no xdg-open on PATH and no handler, the desktop opens nothing.
    void aFailedOpenSaysWhyAndOffersTheDraft()
    {
        // The fresh directory holds no programs, so a PATH made of it alone finds nothing to run.
        QTemporaryDir emptyBin;
        qputenv("PATH", emptyBin.path().toLocal8Bit());
        // Qt on Unix can also take a browser from these two variables, so both are removed.
        qunsetenv("BROWSER");
        qunsetenv("DEFAULT_BROWSER");
        AppSettings::shared().setInvitationCcAddress("seleccion@norcasa.mx");
        QClipboard* clipboard = QGuiApplication::clipboard();
        // A marker text: it must survive the alert's appearance and change only when the copy
        // button is pressed.
        clipboard->setText("antes");
        QWidget window;
        window.show();
        ConsoleCapture console;

        // The letter carries a backslash and n, not a line feed, yet the copied draft below must
        // show a real line break. Passing the window as parent lets findChild reach the alert.
        invitationmail::open("ana@x.com", "Estimada Sra:\\nGracias.", &window);

        auto* alert = window.findChild<QMessageBox*>("mailOpenFailure");
        // Checked without waiting: the alert has to exist when open() returns. A blocking alert
        // would hang the test, as nobody is there to press a button.
        QVERIFY(alert);
        QTRY_VERIFY(alert->isVisible());
        QCOMPARE(alert->text(), QString("No se pudo abrir el programa de correo"));
        QVERIFY2(alert->informativeText().contains("xdg-open"), qPrintable(alert->informativeText()));
        QVERIFY(alert->informativeText().contains("xdg-utils"));
        QVERIFY(console.lines().join('\n').contains("xdg-open"));
        auto* copy = alert->findChild<QPushButton*>("copyDraft");
        QVERIFY(copy);
        QCOMPARE(alert->defaultButton(), copy);
        QCOMPARE(clipboard->text(), QString("antes"));
        copy->click();
        QCOMPARE(clipboard->text(), QString("Para: ana@x.com\nCC: seleccion@norcasa.mx\n"
                                            "Asunto: Invitación a entrevista a Norcasa\n\n"
                                            "Estimada Sra:\nGracias."));
        // Pressing the button must also dismiss the alert; its removal may need the event loop,
        // hence the polling.
        QTRY_VERIFY(!window.findChild<QMessageBox*>("mailOpenFailure"));
    }
};

QTEST_MAIN(TestInvitationMail)
#include "tst_invitationmail.moc"
