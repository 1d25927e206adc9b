/*
 * Checks where the client takes its records service address and access token from: a non-blank
 * environment variable wins, then the stored setting, both trimmed. The tests go through real
 * QSettings storage, so initTestCase() first points the configuration folder at a temporary one,
 * and init() clears both variables and both stored keys before every test. Further tests cover
 * which texts count as an address and the permissions of the settings file once it holds a token.
 */
#include "records_client/recordsservicetoken.h"
#include "records_client/recordsserviceurl.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

class TestRecordsServiceURL : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void order();
    void validAddresses_data();
    void validAddresses();
    void storedValues_data();
    void storedValues();
    void token();

private:
    // The temporary QSettings writes its change out when it is destroyed at the end of the
    // statement, so an AppSettings made afterwards finds the value.
    static void store(const QVariant& value)
    {
        QSettings(QStringLiteral("Quenda"), QStringLiteral("Quenda"))
            .setValue(QStringLiteral("recordsServiceURL"), value);
    }

    // Holds the settings file of the whole run, so it has to live as long as the test object.
    QTemporaryDir config;
};

void TestRecordsServiceURL::initTestCase()
{
    QVERIFY(config.isValid());
    // Has to come before the first QSettings is made, or the tests would read and change the
    // user's own settings.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
}

void TestRecordsServiceURL::init()
{
    qunsetenv("QUENDA_RECORDS_URL");
    qunsetenv("QUENDA_RECORDS_TOKEN");
    QSettings(QStringLiteral("Quenda"), QStringLiteral("Quenda")).remove(QStringLiteral("recordsServiceURL"));
    QSettings(QStringLiteral("Quenda"), QStringLiteral("Quenda"))
        .remove(QStringLiteral("recordsServiceToken"));
}

void TestRecordsServiceURL::order()
{
    QVERIFY(!configuredRecordsServiceURL(AppSettings())); // nothing set: the local service

    store(QStringLiteral("http://team-host:8765"));
    // One settings object serves the three lookups below, so the variable must be read at each
    // call and not when the object is made.
    const AppSettings settings;
    QCOMPARE(configuredRecordsServiceURL(settings).value(), QStringLiteral("http://team-host:8765"));

    qputenv("QUENDA_RECORDS_URL", "http://127.0.0.1:9999");
    QCOMPARE(configuredRecordsServiceURL(settings).value(), QStringLiteral("http://127.0.0.1:9999"));

    // A variable of blanks counts as unset, and the stored address applies again.
    qputenv("QUENDA_RECORDS_URL", "  ");
    QCOMPARE(configuredRecordsServiceURL(settings).value(), QStringLiteral("http://team-host:8765"));
}

void TestRecordsServiceURL::storedValues_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<std::optional<QString>>("url");
    QTest::newRow("trimmed") << QVariant(QStringLiteral(" http://team-host:8765\n"))
                             << std::optional<QString>(QStringLiteral("http://team-host:8765"));
    QTest::newRow("blank is none") << QVariant(QStringLiteral("   ")) << std::optional<QString>();
}

void TestRecordsServiceURL::storedValues()
{
    QFETCH(QVariant, stored);
    QFETCH(std::optional<QString>, url);
    store(stored);
    QCOMPARE(AppSettings().recordsServiceURL(), url);
}

void TestRecordsServiceURL::token()
{
    QCOMPARE(configuredRecordsServiceToken(AppSettings()), QByteArray());

    const QString file = QSettings(QStringLiteral("Quenda"), QStringLiteral("Quenda")).fileName();
    {
        // The block ends before the permissions are changed, so the file has been written by then.
        QSettings settings(QStringLiteral("Quenda"), QStringLiteral("Quenda"));
        settings.setValue(QStringLiteral("recordsServiceToken"), QStringLiteral(" team-token-0123456789\n"));
        settings.setValue(QStringLiteral("ollamaURL"), QStringLiteral("http://127.0.0.1:11434"));
    }
    // Opens the file to group and others (0644), so that the checks below can see AppSettings
    // narrow it.
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    AppSettings settings;
    QCOMPARE(configuredRecordsServiceToken(settings), QByteArray("team-token-0123456789"));
    // A file that holds a secret is its owner's alone, and stays so when it is written again.
    QCOMPARE(QFile::permissions(file) & ~(QFile::ReadUser | QFile::WriteUser),
             QFile::ReadOwner | QFile::WriteOwner);
    // Storing an unrelated key rewrites the same file, which must not widen its permissions again.
    settings.setOllamaURL(QStringLiteral("http://10.0.0.5:11434"));
    // QFile also reports the current user's rights as ReadUser and WriteUser; they are masked out
    // to leave the owner, group and other bits.
    QCOMPARE(QFile::permissions(file) & ~(QFile::ReadUser | QFile::WriteUser),
             QFile::ReadOwner | QFile::WriteOwner);

    qputenv("QUENDA_RECORDS_TOKEN", "from-the-environment-42");
    QCOMPARE(configuredRecordsServiceToken(settings), QByteArray("from-the-environment-42"));
    qputenv("QUENDA_RECORDS_TOKEN", " ");
    QCOMPARE(configuredRecordsServiceToken(settings), QByteArray("team-token-0123456789"));
}

void TestRecordsServiceURL::validAddresses_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("valid");
    QTest::newRow("http") << "http://127.0.0.1:8765" << true;
    QTest::newRow("https with a path") << "https://records.team.example/quenda" << true;
    // Without a scheme, the text before the first colon is an address and not "http" or "https".
    QTest::newRow("no scheme") << "127.0.0.1:8765" << false;
    QTest::newRow("host only") << "records.team.example" << false;
    QTest::newRow("other scheme") << "ftp://records.team.example" << false;
    QTest::newRow("file") << "file:///var/lib/quenda" << false;
    QTest::newRow("no host") << "http://:8765" << false;
    QTest::newRow("bad port") << "http://127.0.0.1:port" << false;
    // A path is accepted in an address, a query is not.
    QTest::newRow("a query") << "http://127.0.0.1:8765?x=1" << false;
    QTest::newRow("a space") << "http://records team:8765" << false;
    QTest::newRow("empty") << "" << false;
}

void TestRecordsServiceURL::validAddresses()
{
    QFETCH(QString, url);
    QFETCH(bool, valid);
    QCOMPARE(isValidRecordsServiceURL(url), valid);
}

QTEST_GUILESS_MAIN(TestRecordsServiceURL)
#include "tst_recordsserviceurl.moc"
