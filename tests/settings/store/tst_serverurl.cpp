/*
 * Runs a table of texts through isValidServerURL and compares the answers: an http or https scheme
 * and a host are needed, while a space, a line break or a port that is not a number makes the text
 * invalid.
 */
#include "settings/store/serverurl.h"

#include <QTest>

class TestServerURL : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void rule_data();
    void rule();
};

void TestServerURL::rule_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");

    QTest::newRow("default") << QStringLiteral("http://127.0.0.1:11434") << true;
    QTest::newRow("https with path") << QStringLiteral("https://ollama.example.org/api/tags") << true;
    // An empty path segment does no harm to the address.
    QTest::newRow("double slash path") << QStringLiteral("http://127.0.0.1:11434//api/tags") << true;
    QTest::newRow("host name") << QStringLiteral("http://localhost:11434") << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("path only") << QStringLiteral("/api/tags") << false;
    QTest::newRow("no scheme") << QStringLiteral("127.0.0.1:11434/api/tags") << false;
    QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1/api/tags") << false;
    // With three slashes the host is there but empty; the next row has no host part at all.
    QTest::newRow("no host") << QStringLiteral("http:///api/tags") << false;
    QTest::newRow("scheme only") << QStringLiteral("http:/api/tags") << false;
    QTest::newRow("space inside") << QStringLiteral("http://127.0.0.1:11434 /api/tags") << false;
    QTest::newRow("bad port") << QStringLiteral("http://127.0.0.1:port/api/tags") << false;
    QTest::newRow("line break") << QStringLiteral("http://127.0.0.1:11434\n/api/tags") << false;
}

void TestServerURL::rule()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(isValidServerURL(text), valid);
}

// Needs no window system, as the test handles text alone.
QTEST_GUILESS_MAIN(TestServerURL)
#include "tst_serverurl.moc"
