#include "app/shell/localrecordsservice.h"
#include "app/shell/recordsservicelocator.h"
#include "consolecapture.h"
#include "records_client/apirequest.h"
#include "records_client/recordsserviceurl.h"

#include <csignal>
#include <QFile>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

bool processGone(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && line.mid(close + 2, 1) == "Z"; // a zombie has stopped running
}

} // namespace

class TestLocalRecordsService : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void arguments();
    void listeningAddress_data();
    void listeningAddress();
    void startFailures_data();
    void startFailures();
    void silentServiceTimesOut();
    void listensThenStops();
    void realService();
    void locatorUsesTheConfiguredAddress();
    void locatorFallsBackWhenTheServiceCannotStart();

private:
    QString script(const QString& name, const QByteArray& body);
    LocalRecordsService::Options options(const QString& program);

    std::unique_ptr<QTemporaryDir> dir;
};

void TestLocalRecordsService::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

QString TestLocalRecordsService::script(const QString& name, const QByteArray& body)
{
    const QString path = dir->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("#!/bin/sh\n" + body);
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

LocalRecordsService::Options TestLocalRecordsService::options(const QString& program)
{
    LocalRecordsService::Options o;
    o.program = program;
    o.databasePath = dir->filePath(QStringLiteral("data/Quenda/records.sqlite3"));
    o.ollamaURL = QStringLiteral("http://127.0.0.1:11434");
    return o;
}

void TestLocalRecordsService::arguments()
{
    LocalRecordsService::Options o = options(QStringLiteral("/x/quenda-records"));
    QCOMPARE(LocalRecordsService::arguments(o),
             (QStringList{"--listen", "127.0.0.1:0", "--db", o.databasePath, "--ollama-url",
                          "http://127.0.0.1:11434"}));
    o.embeddingModel = QStringLiteral("nomic-embed-text:latest");
    o.parentPid = 4242;
    QCOMPARE(LocalRecordsService::arguments(o).mid(6),
             (QStringList{"--embedding-model", "nomic-embed-text:latest", "--parent-pid", "4242"}));

    QVERIFY(LocalRecordsService::defaultProgram().endsWith(QStringLiteral("/quenda-records")));
    // The tests run with their own data folder.
    QCOMPARE(LocalRecordsService::defaultDatabasePath(),
             qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Quenda/records.sqlite3"));
}

void TestLocalRecordsService::listeningAddress_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("address");
    QTest::newRow("the line") << QByteArray("Listening on http://127.0.0.1:40123\n")
                              << "http://127.0.0.1:40123";
    QTest::newRow("CR LF") << QByteArray("Listening on http://127.0.0.1:5\r\n") << "http://127.0.0.1:5";
    QTest::newRow("other line") << QByteArray("ℹ️ Opening the database\n") << QString();
    QTest::newRow("no port") << QByteArray("Listening on http://127.0.0.1\n") << QString();
    QTest::newRow("not http") << QByteArray("Listening on ftp://127.0.0.1:21\n") << QString();
    QTest::newRow("garbage") << QByteArray("Listening on ::::\n") << QString();
}

void TestLocalRecordsService::listeningAddress()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, address);
    QCOMPARE(LocalRecordsService::listeningAddress(line).value_or(QString()), address);
}

void TestLocalRecordsService::startFailures_data()
{
    QTest::addColumn<QString>("scriptBody"); // empty: no program at all
    QTest::addColumn<QString>("reason");
    QTest::newRow("not there") << QString() << "was not found";
    QTest::newRow("exits at once") << "echo 'quenda-records: bad database' >&2\nexit 3\n"
                                   << "it exited with code 3 before listening";
    QTest::newRow("dies by a signal") << "kill -9 $$\n"
                                      << "it crashed before listening";
}

void TestLocalRecordsService::startFailures()
{
    QFETCH(QString, scriptBody);
    QFETCH(QString, reason);
    const QString program = scriptBody.isEmpty() ? dir->filePath(QStringLiteral("missing"))
                                                 : script(QStringLiteral("service"), scriptBody.toUtf8());
    LocalRecordsService service(options(program));
    QSignalSpy failed(&service, &LocalRecordsService::failed);
    QSignalSpy listening(&service, &LocalRecordsService::listening);
    service.start();
    QCOMPARE(failed.size(), 0); // never before start returns
    QTRY_COMPARE(failed.size(), 1);
    QVERIFY2(failed.at(0).at(0).toString().contains(reason), qPrintable(failed.at(0).at(0).toString()));
    QTest::qWait(20);
    QCOMPARE(failed.size(), 1);
    QCOMPARE(listening.size(), 0);
    QVERIFY(!service.isRunning());
}

void TestLocalRecordsService::silentServiceTimesOut()
{
    LocalRecordsService::Options o = options(script(QStringLiteral("silent"), "exec sleep 30\n"));
    o.startTimeout = std::chrono::milliseconds(200);
    LocalRecordsService service(o);
    QSignalSpy failed(&service, &LocalRecordsService::failed);
    service.start();
    QTRY_VERIFY(service.processId() > 0);
    const qint64 pid = service.processId();
    QTRY_COMPARE(failed.size(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("no \"Listening on\" line within 200 ms"));
    QTRY_VERIFY(processGone(pid));
}

void TestLocalRecordsService::listensThenStops()
{
    ConsoleCapture console;
    const QString program =
        script(QStringLiteral("service"),
               "echo 'Starting'\necho 'Listening on http://127.0.0.1:4321'\nexec sleep 30\n");
    auto service = std::make_unique<LocalRecordsService>(options(program));
    QSignalSpy listening(service.get(), &LocalRecordsService::listening);
    service->start();
    QTRY_COMPARE(listening.size(), 1);
    QCOMPARE(listening.at(0).at(0).toString(), QStringLiteral("http://127.0.0.1:4321"));
    QCOMPARE(service->url(), std::optional<QString>(QStringLiteral("http://127.0.0.1:4321")));
    const qint64 pid = service->processId();
    QVERIFY(!processGone(pid));
    service.reset(); // the child goes with the object
    QVERIFY(processGone(pid));
    QVERIFY(console.lines().isEmpty()); // a stop asked for is no failure
}

void TestLocalRecordsService::realService()
{
    const QString program = QStringLiteral(QUENDA_BIN_DIR "/quenda-records");
    if (!QFile::exists(program))
        QSKIP("quenda-records is not built in this tree");
    LocalRecordsService service(options(program));
    QSignalSpy listening(&service, &LocalRecordsService::listening);
    service.start();
    QTRY_COMPARE(listening.size(), 1);
    const QString url = listening.at(0).at(0).toString();
    QVERIFY(url.startsWith(QStringLiteral("http://127.0.0.1:")));
    QVERIFY(QFile::exists(service.options().databasePath));

    QNetworkAccessManager network;
    APIRequest api(&network, url);
    std::optional<qsizetype> loaded;
    api.loadResumes(
        [&](tl::expected<QList<DBRecordPtr>, APIError> result) { loaded = result ? result->size() : -1; });
    QTRY_VERIFY(loaded);
    QCOMPARE(*loaded, 0);

    const qint64 pid = service.processId();
    service.stop();
    QVERIFY(!service.isRunning());
    QVERIFY(processGone(pid));
}

void TestLocalRecordsService::locatorUsesTheConfiguredAddress()
{
    RecordsServiceLocator locator(QStringLiteral("http://records.example:9000"),
                                  options(dir->filePath(QStringLiteral("missing"))));
    QSignalSpy ready(&locator, &RecordsServiceLocator::ready);
    locator.start();
    QCOMPARE(ready.size(), 0);
    QTRY_COMPARE(ready.size(), 1);
    QCOMPARE(ready.at(0).at(0).toString(), QStringLiteral("http://records.example:9000"));
    QVERIFY(!locator.localService());
}

void TestLocalRecordsService::locatorFallsBackWhenTheServiceCannotStart()
{
    ConsoleCapture console;
    const QString missing = dir->filePath(QStringLiteral("missing"));
    RecordsServiceLocator locator(std::nullopt, options(missing));
    QSignalSpy ready(&locator, &RecordsServiceLocator::ready);
    locator.start();
    QTRY_COMPARE(ready.size(), 1);
    QCOMPARE(ready.at(0).at(0).toString(), QString::fromLatin1(defaultRecordsServiceURL));
    QCOMPARE(console.lines(), QStringList{QStringLiteral("❌ Could not start the local records service: ") +
                                          missing + QStringLiteral(" was not found")});
}

QTEST_GUILESS_MAIN(TestLocalRecordsService)
#include "tst_localrecordsservice.moc"
