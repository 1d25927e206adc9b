/*
 * Runs LocalRecordsService and RecordsServiceLocator against small shell scripts that play the
 * child program, and once against the real quenda-records if it has been built. A test writes a
 * script into a fresh temporary folder, puts its path into an Options value, starts the object and
 * turns the event loop until a signal spy holds what is expected. The service cases follow a child
 * from its "Listening on" line, or the lack of one, to the end of its process. The locator cases
 * look at what users of the address see: urlChanged signals, access token and console lines.
 * Process ids are noted while the child lives, since they are needed after it has been stopped.
 */
#include "app/shell/localrecordsservice.h"
#include "app/shell/recordsservicelocator.h"
#include "consolecapture.h"
#include "processprobe.h"
#include "records_client/apirequest.h"
#include "settings/store/appsettings.h"

#include <csignal>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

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
    void locatorUsesTheConfiguredAddress_data();
    void locatorUsesTheConfiguredAddress();
    void locatorNamesTheLocalService();
    void locatorHasNoAddressWhenTheServiceCannotStart();
    void stopNeverBlocks_data();
    void stopNeverBlocks();
    void locatorRestartsWhenTheSettingsChange();

private:
    // Writes an executable shell script into the test's folder and returns its path, or an empty
    // string if the file cannot be opened. It needs the folder that init makes.
    QString script(const QString& name, const QByteArray& body);
    LocalRecordsService::Options options(const QString& program);

    // Replaced by init before each test function and each data row, so the scripts, counters and
    // databases of one run are not there in the next. The replaced QTemporaryDir removes its
    // folder.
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
    // Closed before anything runs it: closing writes out the buffered text, and Linux can refuse
    // to execute a file that is still open for writing.
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

LocalRecordsService::Options TestLocalRecordsService::options(const QString& program)
{
    LocalRecordsService::Options o;
    o.program = program;
    // The folders data/Quenda are not made here, so a real service started with these options has
    // to cope with a database folder that does not exist yet.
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
    // The first six entries are the three pairs of flag and value compared above, so mid(6) leaves
    // what the two optional settings add. Before those were set the list ended at the sixth entry:
    // an unset option leaves no flag behind.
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
    // An empty address stands for a line that must not be taken as the announcement.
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
    // value_or turns "no address" into the empty string that the rejecting rows expect.
    QCOMPARE(LocalRecordsService::listeningAddress(line).value_or(QString()), address);
}

void TestLocalRecordsService::startFailures_data()
{
    QTest::addColumn<QString>("scriptBody"); // empty: no program at all
    QTest::addColumn<QString>("reason");
    QTest::newRow("not there") << QString() << "was not found";
    QTest::newRow("exits at once") << "echo 'quenda-records: bad database' >&2\nexit 3\n"
                                   << "it exited with code 3 before listening";
    // $$ is the process id of the shell itself, so the script ends by SIGKILL and there is no exit
    // code to put into the reason.
    QTest::newRow("dies by a signal") << "kill -9 $$\n"
                                      << "it crashed before listening";
}

void TestLocalRecordsService::startFailures()
{
    QFETCH(QString, scriptBody);
    QFETCH(QString, reason);
    // An empty body means that no file is written at all, so the path leads nowhere.
    const QString program = scriptBody.isEmpty() ? dir->filePath(QStringLiteral("missing"))
                                                 : script(QStringLiteral("service"), scriptBody.toUtf8());
    LocalRecordsService service(options(program));
    QSignalSpy failed(&service, &LocalRecordsService::failed);
    QSignalSpy listening(&service, &LocalRecordsService::listening);
    service.start();
    QCOMPARE(failed.size(), 0); // never before start returns
    QTRY_COMPARE(failed.size(), 1);
    QVERIFY2(failed.at(0).at(0).toString().contains(reason), qPrintable(failed.at(0).at(0).toString()));
    // The event loop turns a little longer so that a second report of the same failure would be
    // counted.
    QTest::qWait(20);
    QCOMPARE(failed.size(), 1);
    QCOMPARE(listening.size(), 0);
    QVERIFY(!service.isRunning());
}

void TestLocalRecordsService::silentServiceTimesOut()
{
    // exec puts sleep in the place of the shell, under the same process id. Without it the shell
    // could be gone while its sleep lived on, and processGone would not notice.
    LocalRecordsService::Options o = options(script(QStringLiteral("silent"), "exec sleep 30\n"));
    o.startTimeout = std::chrono::milliseconds(200);
    LocalRecordsService service(o);
    QSignalSpy failed(&service, &LocalRecordsService::failed);
    service.start();
    QTRY_VERIFY(service.processId() > 0);
    const qint64 pid = service.processId();
    // The 200 ms set above are far below both the 5 s that QTRY_COMPARE waits by default and the
    // 30 s of the sleep, so the start timeout is what ends this.
    QTRY_COMPARE(failed.size(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("no \"Listening on\" line within 200 ms"));
    QTRY_VERIFY(processGone(pid));
}

void TestLocalRecordsService::listensThenStops()
{
    ConsoleCapture console;
    // The first line printed is no address, so the service has to read on to the second. The sleep
    // then keeps the child alive until it is stopped.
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
    // Checked at once, without QTRY: the child has to be gone when the destructor returns. stop()
    // differs, as it returns while the child may still be running.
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

    // A fresh token of 32 random bytes, given through the environment only.
    const QByteArray token = service.accessToken();
    // Each of the 32 bytes is written as two hexadecimal digits, which makes 64 characters.
    QVERIFY2(
        QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(QString::fromLatin1(token)).hasMatch(),
        token.constData());
    QVERIFY(token != LocalRecordsService::newAccessToken());
    // On Linux this file holds the arguments the process was started with, and other accounts can
    // normally read it too. A token passed as an argument would show up here.
    QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(service.processId()));
    QVERIFY(commandLine.open(QIODevice::ReadOnly));
    QVERIFY(!commandLine.readAll().contains(token));

    QNetworkAccessManager network;
    // Asks for the list once with the given token and waits up to 10 s. The result is the number
    // of résumés, -1 for an error reply and -2 for no reply, so a hang is not mistaken for a
    // refusal. The new database gives 0.
    auto load = [&network, &url](const QByteArray& accessToken) {
        APIRequest api(&network, url);
        api.setAccessToken(accessToken);
        // Empty until the callback has run, which lets the wait tell "no answer yet" from an
        // answer of 0.
        std::optional<qsizetype> loaded;
        api.loadResumes([&](tl::expected<QList<DBRecordPtr>, APIError> result) {
            loaded = result ? result->size() : -1;
        });
        if (!QTest::qWaitFor([&loaded] { return loaded.has_value(); }, 10'000))
            return qsizetype(-2);
        return *loaded;
    };
    QCOMPARE(load(token), 0);
    // Another program on the machine, or another account, gets nothing without it.
    {
        ConsoleCapture console;
        QCOMPARE(load({}), -1);
        QVERIFY(console.lines().contains(QStringLiteral("❌ HTTP Error: Expected 200, got 401")));
        QCOMPARE(load(LocalRecordsService::newAccessToken()), -1);
        QVERIFY(console.lines().contains(QStringLiteral("❌ The records service refused the access token")));
    }

    const qint64 pid = service.processId();
    QSignalSpy stopped(&service, &LocalRecordsService::stopped);
    service.stop();
    // stop() only begins the end of the child. The signal marks that it is over, so the checks
    // after it need no waiting of their own.
    QTRY_COMPARE(stopped.size(), 1);
    QVERIFY(!service.isRunning());
    QVERIFY(processGone(pid));
}

void TestLocalRecordsService::locatorUsesTheConfiguredAddress_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("valid") << "http://records.example:9000" << QStringList{};
    // Still used as given (the user asked for it), but the console says what is wrong.
    QTest::newRow("no scheme") << "records.example:9000"
                               << QStringList{"❌ The records service address is not a valid http(s) URL: "
                                              "records.example:9000"};
}

void TestLocalRecordsService::locatorUsesTheConfiguredAddress()
{
    QFETCH(QString, url);
    QFETCH(QStringList, lines);
    ConsoleCapture console;
    // The program named here does not exist. If the locator tried to start it in spite of the
    // configured address, a "was not found" line would appear and the exact comparison of the
    // console lines below would fail.
    RecordsServiceLocator locator(url, options(dir->filePath(QStringLiteral("missing"))));
    QSignalSpy ready(&locator, &RecordsServiceLocator::urlChanged);
    locator.start();
    // The address is known from the beginning, yet it is announced from the event loop, so a
    // receiver connected right after start() still hears of it.
    QCOMPARE(ready.size(), 0);
    QTRY_COMPARE(ready.size(), 1);
    QCOMPARE(ready.at(0).at(0).toString(), url);
    QVERIFY(!locator.localService());
    QCOMPARE(locator.accessToken(), QByteArray());
    locator.setConfiguredToken("team-token-0123456789");
    QCOMPARE(locator.accessToken(), QByteArray("team-token-0123456789"));
    QCOMPARE(console.lines(), lines);
}

void TestLocalRecordsService::locatorNamesTheLocalService()
{
    const QString program = script(QStringLiteral("service"), "echo \"Listening on http://127.0.0.1:4001\"\n"
                                                              "exec sleep 30\n");
    ConsoleCapture console;
    RecordsServiceLocator locator(std::nullopt, options(program));
    QSignalSpy ready(&locator, &RecordsServiceLocator::urlChanged);
    locator.start();
    QTRY_COMPARE(ready.size(), 1);
    QCOMPARE(console.lines(), QStringList{QStringLiteral("ℹ️ Local records service listening on "
                                                         "http://127.0.0.1:4001, database ") +
                                          dir->filePath(QStringLiteral("data/Quenda/records.sqlite3"))});
    locator.stop();
}

void TestLocalRecordsService::locatorHasNoAddressWhenTheServiceCannotStart()
{
    ConsoleCapture console;
    const QString missing = dir->filePath(QStringLiteral("missing"));
    RecordsServiceLocator locator(std::nullopt, options(missing));
    QSignalSpy ready(&locator, &RecordsServiceLocator::urlChanged);
    locator.start();
    QTRY_COMPARE(ready.size(), 1);
    // No well-known port to fall back on: nothing at all.
    QCOMPARE(ready.at(0).at(0).toString(), QString());
    // The optional holds an empty string, which is not the same as holding nothing: the locator
    // has an answer, and the answer is that there is no address.
    QCOMPARE(locator.url(), std::optional<QString>(QString()));
    QCOMPARE(console.lines(), QStringList{QStringLiteral("❌ Could not start the local records service: ") +
                                          missing + QStringLiteral(" was not found")});
}

void TestLocalRecordsService::stopNeverBlocks_data()
{
    // The service below ignores the polite request, so only the kill ends it.
    QTest::addColumn<bool>("listens");
    QTest::newRow("stop asked for") << true;
    QTest::newRow("start timed out") << false;
}

void TestLocalRecordsService::stopNeverBlocks()
{
    QFETCH(bool, listens);
    ConsoleCapture console;
    // A signal ignored by the shell stays ignored across exec, so the sleep that takes its place
    // does not react to SIGTERM either.
    const QByteArray body = QByteArray("trap '' TERM\n") +
                            (listens ? "echo 'Listening on http://127.0.0.1:4321'\n" : "") +
                            "exec sleep 30\n";
    LocalRecordsService::Options o = options(script(QStringLiteral("stubborn"), body));
    // The listening row gets time enough for its line, so the start timeout plays no part in it.
    // In the other row the 200 ms run out, and the timeout is what begins the stopping.
    o.startTimeout = std::chrono::milliseconds(listens ? 5'000 : 200);
    LocalRecordsService service(o);
    QSignalSpy listening(&service, &LocalRecordsService::listening);
    QSignalSpy failed(&service, &LocalRecordsService::failed);
    QSignalSpy stopped(&service, &LocalRecordsService::stopped);
    service.start();
    QTRY_VERIFY(service.processId() > 0);
    const qint64 pid = service.processId();
    QElapsedTimer clock;
    clock.start();
    if (listens) {
        QTRY_COMPARE(listening.size(), 1);
        service.stop();
    } else {
        QTRY_COMPARE(failed.size(), 1);
    }
    // Stopping has begun and control is back here without a wait for the stubborn child. In the
    // second row the 1,500 ms also cover the 200 ms of the start timeout.
    QVERIFY2(clock.elapsed() < 1'500, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(service.isRunning());

    // The event loop keeps turning while the child is given its time.
    int ticks = 0;
    QTimer tick;
    connect(&tick, &QTimer::timeout, this, [&ticks] { ++ticks; });
    tick.start(50);
    QTRY_COMPARE_WITH_TIMEOUT(stopped.size(), 1, 10'000);
    // Not before the kill timer, which is a coarse one (up to 5 % early).
    QVERIFY2(clock.elapsed() >= LocalRecordsService::stopTimeout.count() * 9 / 10,
             qPrintable(QString::number(clock.elapsed())));
    // More than ten ticks of 50 ms need over half a second of a turning event loop. A wait that
    // blocked would have held the timer back.
    QVERIFY(ticks > 10);
    QVERIFY(processGone(pid));
    QVERIFY(!service.isRunning());
    // The service reports a failed start through its signal and prints nothing, even in the second
    // row. The console lines checked in other tests appear when a locator is in use.
    QVERIFY(console.lines().isEmpty());
}

void TestLocalRecordsService::locatorRestartsWhenTheSettingsChange()
{
    // Each start listens on the next port and leaves its arguments behind.
    const QString program =
        script(QStringLiteral("service"), "n=$(cat \"$0.count\" 2>/dev/null || echo 0); n=$((n+1)); "
                                          "echo $n > \"$0.count\"; echo \"$@\" > \"$0.args$n\"\n"
                                          "echo \"Listening on http://127.0.0.1:400$n\"\n"
                                          "exec sleep 30\n");
    // Gives the arguments of the n-th start joined by spaces, or an empty string if there was no
    // such start. The script writes this file before its "Listening on" line, so it is complete
    // once the address has been announced.
    auto argumentsOfStart = [&program](int n) {
        QFile file(program + QStringLiteral(".args") + QString::number(n));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
    };
    AppSettings settings;
    settings.setOllamaURL(QStringLiteral("http://127.0.0.1:11434"));
    settings.setSelectedEmbeddingModel(QStringLiteral("all-minilm:latest"));
    // withSettings gives the first start the values of this moment; followSettings is there for
    // the changes after it.
    RecordsServiceLocator locator(std::nullopt,
                                  RecordsServiceLocator::withSettings(options(program), settings));
    locator.followSettings(settings);
    QSignalSpy urls(&locator, &RecordsServiceLocator::urlChanged);
    locator.start();
    QTRY_COMPARE(urls.size(), 1);
    // With no count file yet, n goes from 0 to 1 and the port is 4001. From here on the last digit
    // tells how many starts there have been.
    QCOMPARE(urls.at(0).at(0).toString(), QStringLiteral("http://127.0.0.1:4001"));
    const qint64 first = locator.localService()->processId();

    // Settings that the service does not use, or values it already has: no restart.
    settings.setSelectedLLMModel(QStringLiteral("llama3:latest"));
    settings.setOllamaURL(QStringLiteral("http://127.0.0.1:11434"));
    // Time for a needless restart to show itself; it would add a signal with an empty address.
    QTest::qWait(50);
    QCOMPARE(urls.size(), 1);

    // Both changed at once: one restart, with both, on a new port; nothing between.
    settings.setOllamaURL(QStringLiteral("http://10.0.0.5:11434"));
    settings.setSelectedEmbeddingModel(QStringLiteral("nomic-embed-text:latest"));
    // One signal came from the first start and two from the restart: the empty address while no
    // service is there, then the new one. A restart for each of the two settings would have led to
    // port 4003.
    QTRY_COMPARE(urls.size(), 3);
    QCOMPARE(urls.at(1).at(0).toString(), QString());
    QCOMPARE(urls.at(2).at(0).toString(), QStringLiteral("http://127.0.0.1:4002"));
    QVERIFY(processGone(first));
    const QString second = argumentsOfStart(2);
    // The space at the end belongs to the check: it shows that the URL stops there and that
    // another argument follows.
    QVERIFY2(second.contains(QStringLiteral("--ollama-url http://10.0.0.5:11434 ")), qPrintable(second));
    QVERIFY2(second.contains(QStringLiteral("--embedding-model nomic-embed-text:latest")),
             qPrintable(second));
    QTest::qWait(50);
    QCOMPARE(urls.size(), 3);
    QVERIFY(argumentsOfStart(3).isEmpty());

    // A change while a restart is under way is not lost.
    settings.setSelectedEmbeddingModel(QStringLiteral("mxbai-embed-large:latest"));
    QTRY_COMPARE(urls.size(), 4); // the address goes away first
    settings.setSelectedEmbeddingModel(QStringLiteral("bge-m3:latest"));
    // Port 4004 means four runs of the script, one more for each of the two changes. Only the last
    // address is compared, so what is announced in between is left open.
    QTRY_COMPARE_WITH_TIMEOUT(urls.last().at(0).toString(), QStringLiteral("http://127.0.0.1:4004"), 10'000);
    QVERIFY(argumentsOfStart(4).contains(QStringLiteral("--embedding-model bge-m3:latest")));
    QCOMPARE(locator.localOptions().embeddingModel, std::optional<QString>(QStringLiteral("bge-m3:latest")));
}

// Timers, processes and network requests need an event loop but no window system, so a
// QCoreApplication is enough. The moc file is included after it because the Q_OBJECT class is
// defined in this source file.
QTEST_GUILESS_MAIN(TestLocalRecordsService)
#include "tst_localrecordsservice.moc"
