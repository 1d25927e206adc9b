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

private:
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
    QVERIFY(!configuredRecordsServiceURL()); // nothing set: the local service

    QSettings(QStringLiteral("Quenda"), QStringLiteral("Quenda"))
        .setValue(QStringLiteral("recordsServiceURL"), QStringLiteral("http://team-host:8765"));
    QCOMPARE(configuredRecordsServiceURL().value(), QStringLiteral("http://team-host:8765"));

    qputenv("QUENDA_RECORDS_URL", "http://127.0.0.1:9999");
    QCOMPARE(configuredRecordsServiceURL().value(), QStringLiteral("http://127.0.0.1:9999"));

    qputenv("QUENDA_RECORDS_URL", "  ");
    QCOMPARE(configuredRecordsServiceURL().value(), QStringLiteral("http://team-host:8765"));
}

QTEST_GUILESS_MAIN(TestRecordsServiceURL)
#include "tst_recordsserviceurl.moc"
