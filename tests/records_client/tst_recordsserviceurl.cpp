#include "records_client/recordsserviceurl.h"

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
    void storedValues_data();
    void storedValues();

private:
    static void store(const QVariant& value)
    {
        QSettings(QStringLiteral("Quenda"), QStringLiteral("Quenda"))
            .setValue(QStringLiteral("recordsServiceURL"), value);
    }

    QTemporaryDir config;
};

void TestRecordsServiceURL::initTestCase()
{
    QVERIFY(config.isValid());
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
}

void TestRecordsServiceURL::init()
{
    qunsetenv("QUENDA_RECORDS_URL");
    QSettings(QStringLiteral("Quenda"), QStringLiteral("Quenda")).remove(QStringLiteral("recordsServiceURL"));
}

void TestRecordsServiceURL::order()
{
    QVERIFY(!configuredRecordsServiceURL(AppSettings())); // nothing set: the local service

    store(QStringLiteral("http://team-host:8765"));
    const AppSettings settings;
    QCOMPARE(configuredRecordsServiceURL(settings).value(), QStringLiteral("http://team-host:8765"));

    qputenv("QUENDA_RECORDS_URL", "http://127.0.0.1:9999");
    QCOMPARE(configuredRecordsServiceURL(settings).value(), QStringLiteral("http://127.0.0.1:9999"));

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

QTEST_GUILESS_MAIN(TestRecordsServiceURL)
#include "tst_recordsserviceurl.moc"
