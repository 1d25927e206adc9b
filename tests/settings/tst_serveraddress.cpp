// The rules the server pane applies to the typed address.
#include "llm_client/ollamaservice.h"
#include "settings/serveraddress.h"

#include <QTest>

// Tests the address functions directly with strings, with no pane and no stored settings.
// tst_ollamasettingsview.cpp covers how the pane uses the same rules.
class TestServerAddress : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void saveEnabled_data();
    void saveEnabled();
    void save_data();
    void save();
    void resetOffered_data();
    void resetOffered();
};

void TestServerAddress::saveEnabled_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("empty") << QString() << false;
    QTest::newRow("spaces only") << QStringLiteral("   ") << false;
    QTest::newRow("tabs and spaces") << QStringLiteral("\t \t") << false;
    // Line breaks are not trimmed, so the text counts; saving then refuses it.
    QTest::newRow("line break") << QStringLiteral("\n") << true;
    // Not an address at all, yet the button is enabled: this check asks just for text left after
    // trimming, and the address is judged on saving.
    QTest::newRow("text between spaces") << QStringLiteral("  x  ") << true;
}

void TestServerAddress::saveEnabled()
{
    QFETCH(QString, text);
    QFETCH(bool, enabled);
    QCOMPARE(canSaveServerAddress(text), enabled);
}

// Each row fills either "stored" or "error", and save() takes an empty "stored" to mean a refusal.
void TestServerAddress::save_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stored"); // empty: refused
    QTest::addColumn<QString>("error");

    // The messages come from the header, so these rows test which error is chosen and not how it
    // is worded.
    const QString scheme = serverAddressSchemeError.toString();
    const QString format = serverAddressFormatError.toString();

    QTest::newRow("default") << QStringLiteral("http://127.0.0.1:11434")
                             << QStringLiteral("http://127.0.0.1:11434") << QString();
    QTest::newRow("leading spaces") << QStringLiteral("   http://127.0.0.1:11434")
                                    << QStringLiteral("http://127.0.0.1:11434") << QString();
    // Outer tabs and spaces go, but the slash and the :443, which https implies anyway, stay. The
    // address is stored as typed, not normalised.
    QTest::newRow("tabs and trailing slash")
        << QStringLiteral("\thttps://ollama.example.org:443/ \t")
        << QStringLiteral("https://ollama.example.org:443/") << QString();
    QTest::newRow("ipv6 loopback") << QStringLiteral("http://[::1]:11434")
                                   << QStringLiteral("http://[::1]:11434") << QString();
    // The scheme has to be in small letters, here and in the mixed case row below.
    QTest::newRow("capital scheme") << QStringLiteral("HTTP://127.0.0.1:11434") << QString() << scheme;
    QTest::newRow("mixed case scheme") << QStringLiteral("Https://127.0.0.1:11434") << QString() << scheme;
    QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1:21") << QString() << scheme;
    QTest::newRow("no scheme") << QStringLiteral("127.0.0.1:11434") << QString() << scheme;
    QTest::newRow("leading line break") << QStringLiteral("\nhttp://127.0.0.1:11434") << QString() << scheme;
    QTest::newRow("trailing line break") << QStringLiteral("http://127.0.0.1:11434\n") << QString() << format;
    QTest::newRow("scheme only") << QStringLiteral("http://") << QString() << format;
    QTest::newRow("no host") << QStringLiteral("http:///api") << QString() << format;
    QTest::newRow("space in host") << QStringLiteral("http://my server:11434") << QString() << format;
    // Ports end at 65535.
    QTest::newRow("port out of range") << QStringLiteral("http://127.0.0.1:99999") << QString() << format;
    QTest::newRow("port not a number") << QStringLiteral("http://127.0.0.1:port") << QString() << format;
}

void TestServerAddress::save()
{
    QFETCH(QString, text);
    QFETCH(QString, stored);
    QFETCH(QString, error);

    // Holds the trimmed address on success and the message to show on refusal.
    const tl::expected<QString, QString> outcome = serverAddressToSave(text);
    if (stored.isEmpty()) {
        QVERIFY(!outcome);
        QCOMPARE(outcome.error(), error);
        // Past this point the outcome is read as a value, which a refused one does not have.
        return;
    }
    QVERIFY(outcome);
    QCOMPARE(*outcome, stored);
    // Every address the pane stores is one the client can send its requests to.
    QVERIFY(OllamaService::endpoint(*outcome, u"/api/tags"));
    QVERIFY(OllamaService::endpoint(*outcome, u"/api/show"));
}

// Reset is offered for anything that is not letter for letter the default. A trailing slash or a
// scheme in capitals counts as different, even where the address leads to the same server.
void TestServerAddress::resetOffered_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("offered");

    QTest::newRow("default") << QStringLiteral("http://127.0.0.1:11434") << false;
    QTest::newRow("default with slash") << QStringLiteral("http://127.0.0.1:11434/") << true;
    QTest::newRow("default in capitals") << QStringLiteral("HTTP://127.0.0.1:11434") << true;
    QTest::newRow("other port") << QStringLiteral("http://127.0.0.1:8080") << true;
    // An empty address is not the default either, so there is something to reset.
    QTest::newRow("empty") << QString() << true;
}

void TestServerAddress::resetOffered()
{
    QFETCH(QString, stored);
    QFETCH(bool, offered);
    QCOMPARE(offersServerAddressReset(stored), offered);
}

// Strings are all that is tested, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestServerAddress)
#include "tst_serveraddress.moc"
