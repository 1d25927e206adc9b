// Runs the real program offscreen, as a user would start it, with its own local
// records service, and checks that the service never outlives it.
#include "fakeollamaserver.h"
#include "processprobe.h"
#include "programenvironment.h"
#include "records/dbrecordrepresentation.h"
#include "records_client/apirequest.h"
#include "refusingurl.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString quenda = QStringLiteral(QUENDA_BIN_DIR "/quenda");
const QString records = QStringLiteral(QUENDA_BIN_DIR "/quenda-records");

// The children of a process, from every one of its threads.
QList<qint64> childrenOf(qint64 pid)
{
    QList<qint64> children;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks.filePath(task + QStringLiteral("/children")));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& child : file.readAll().split(' ')) {
            if (!child.trimmed().isEmpty())
                children << child.trimmed().toLongLong();
        }
    }
    return children;
}

QString commandLineOf(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll().replace('\0', ' ')).trimmed();
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void callersProgramVariablesReachNoProcess();
    void listsTheStoredCandidatesAndStopsItsService_data();
    void listsTheStoredCandidatesAndStopsItsService();
    void secondLaunchHandsOverAndEnds();
    void asksAboutTheResumeItIsGiven();

private:
    QProcessEnvironment environment() const;
    QString runtimeFolder() const;
    void storeOneCandidate();

    std::unique_ptr<QTemporaryDir> home;
};

void TestStartup::initTestCase()
{
    if (!QFile::exists(quenda) || !QFile::exists(records))
        QSKIP("quenda and quenda-records are not built in this tree");
}

void TestStartup::init()
{
    home = std::make_unique<QTemporaryDir>();
    QVERIFY(home->isValid());
}

void TestStartup::cleanup()
{
    home.reset();
}

// A recruiter of a team runs the suite with QUENDA_RECORDS_TOKEN set: neither this
// process nor the programs it starts may see it, or the service refuses our client.
void TestStartup::callersProgramVariablesReachNoProcess()
{
    const QStringList variables = programVariables();
    QVERIFY(variables.contains(QStringLiteral("QUENDA_RECORDS_URL")));
    QVERIFY(variables.contains(QStringLiteral("QUENDA_RECORDS_TOKEN")));
    for (const QString& variable : variables)
        QVERIFY2(!qEnvironmentVariableIsSet(qPrintable(variable)), qPrintable(variable));
    for (const QString& variable : variables)
        qputenv(qPrintable(variable), "from-the-callers-shell");
    const QProcessEnvironment child = environmentWithoutProgramVariables();
    for (const QString& variable : variables) {
        qunsetenv(qPrintable(variable));
        QVERIFY2(!child.contains(variable), qPrintable(variable));
    }
    QVERIFY(child.contains(QStringLiteral("PATH")));
}

QProcessEnvironment TestStartup::environment() const
{
    QProcessEnvironment env = environmentWithoutProgramVariables();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home->filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home->filePath(QStringLiteral("config")));
    // The one-instance socket lives here: a folder of this test's own, as private as a
    // real runtime folder.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder());
    return env;
}

QString TestStartup::runtimeFolder() const
{
    const QString folder = home->filePath(QStringLiteral("runtime"));
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return folder;
}

// Puts one résumé in the database the program will use, through a service of our own.
void TestStartup::storeOneCandidate()
{
    QProcess service;
    service.setProgram(records);
    service.setProcessEnvironment(environmentWithoutProgramVariables());
    service.setArguments({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--db"),
                          home->filePath(QStringLiteral("data/Quenda/records.sqlite3"))});
    QDir().mkpath(home->filePath(QStringLiteral("data/Quenda")));
    service.start();
    QVERIFY(service.waitForStarted());
    QByteArray line;
    QTRY_VERIFY((line += service.readAllStandardOutput()).contains('\n'));
    QVERIFY2(line.startsWith("Listening on "), line.constData());
    const QString url = QString::fromUtf8(line.mid(13, line.indexOf('\n') - 13)).trimmed();

    QNetworkAccessManager network;
    APIRequest api(&network, url);
    const DBRecordPtr record = DBRecordRepresentation::create(
        {QStringLiteral("Ana Ruiz"), QStringLiteral("Diseñadora gráfica"),
         QStringLiteral("ana.ruiz@correo.es"),
         JSONCVData{QStringLiteral("Femenino"), {}, {QStringLiteral("Figma")}, {QStringLiteral("Español")}},
         QStringLiteral("Diseñadora con experiencia"), QStringLiteral("Estimada Sra Ruiz"), std::nullopt});
    std::optional<bool> stored;
    api.insertResume(*record, [&](tl::expected<DBRecord, APIError> result) { stored = result.has_value(); });
    QTRY_VERIFY(stored);
    QVERIFY(*stored);
    service.terminate();
    QVERIFY(service.waitForFinished());
}

void TestStartup::listsTheStoredCandidatesAndStopsItsService_data()
{
    QTest::addColumn<bool>("crash");
    QTest::newRow("quit") << false;
    QTest::newRow("crash") << true;
}

void TestStartup::listsTheStoredCandidatesAndStopsItsService()
{
    QFETCH(bool, crash);
    storeOneCandidate();

    QProcess program;
    program.setProgram(quenda);
    program.setProcessEnvironment(environment());
    program.start();
    QVERIFY(program.waitForStarted());

    // The list request goes out only once the service listens, and it finds the résumé.
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += program.readAllStandardOutput()).contains("ℹ️ Received data: "),
                             10'000);
    QTRY_VERIFY(out.contains(" bytes\n") || (out += program.readAllStandardOutput()).contains(" bytes\n"));
    QVERIFY2(out.contains("ℹ️ HTTP Status Code: 200\n"), out.constData());
    QVERIFY2(!out.contains("❌"), out.constData());
    const qsizetype at = out.indexOf("ℹ️ Received data: ") + QByteArray("ℹ️ Received data: ").size();
    QVERIFY(out.mid(at, out.indexOf(' ', at) - at).toInt() > 100); // not an empty list

    const QList<qint64> children = childrenOf(program.processId());
    QCOMPARE(children.size(), 1);
    const qint64 child = children.first();
    const QString command = commandLineOf(child);
    QVERIFY2(command.startsWith(records + QStringLiteral(" --listen 127.0.0.1:0 --db ") +
                                home->filePath(QStringLiteral("data/Quenda/records.sqlite3"))),
             qPrintable(command));

    if (crash) {
        program.kill(); // no chance to clean up: the kernel stops the service
        QVERIFY(program.waitForFinished());
    } else {
        program.terminate(); // handled like the Quit command
        QVERIFY(program.waitForFinished());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QVERIFY(processGone(child)); // stopped before Quenda ended
    }
    QTRY_VERIFY_WITH_TIMEOUT(processGone(child), 3'000);
}

void TestStartup::secondLaunchHandsOverAndEnds()
{
    // The résumé handed over goes to the intake: its questions go nowhere.
    QSettings(home->filePath(QStringLiteral("config/Quenda/Quenda.conf")), QSettings::IniFormat)
        .setValue(QStringLiteral("ollamaURL"), refusingURL());
    QProcess first;
    first.setProgram(quenda);
    first.setProcessEnvironment(environment());
    first.start();
    QVERIFY(first.waitForStarted());
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += first.readAllStandardOutput()).contains("ℹ️ HTTP Status Code: 200"),
                             10'000);
    QVERIFY2(out.contains("ℹ️ Local records service listening on http://127.0.0.1:"), out.constData());
    const QByteArray database =
        ", database " + home->filePath(QStringLiteral("data/Quenda/records.sqlite3")).toUtf8() + "\n";
    QVERIFY2(out.contains(database), out.constData());
    QVERIFY(QFileInfo::exists(runtimeFolder() + QStringLiteral("/quenda.socket")));

    // Started from another folder with a relative path, as from a file manager's
    // terminal: the running Quenda gets the whole path and takes the résumé in.
    const QString resume = QStringLiteral(QUENDA_FIXTURES_DIR "/resumes");
    const QStringList pdfs = QDir(resume).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name);
    QVERIFY(!pdfs.isEmpty());
    QProcess second;
    second.setProgram(quenda);
    second.setArguments({pdfs.first()});
    second.setWorkingDirectory(resume);
    second.setProcessEnvironment(environment());
    second.start();
    QVERIFY(second.waitForFinished(10'000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    const QByteArray secondOut = second.readAllStandardOutput();
    QVERIFY2(!secondOut.contains("Listening") && !secondOut.contains("curriculums"), secondOut.constData());

    const QByteArray handed = QByteArray("ℹ️ Taking in a résumé from another launch: ") +
                              QFileInfo(QDir(resume).filePath(pdfs.first())).canonicalFilePath().toUtf8() +
                              "\n";
    QTRY_VERIFY2_WITH_TIMEOUT((out += first.readAllStandardOutput()).contains(handed), out.constData(),
                              5'000);
    // Still one records service, the first launch's (a PDF worker reading the résumé
    // may run beside it).
    const QList<qint64> children = childrenOf(first.processId());
    QCOMPARE(std::count_if(children.begin(), children.end(),
                           [](qint64 child) {
                               return commandLineOf(child).contains(QStringLiteral("quenda-records"));
                           }),
             1);

    // Without a résumé: the window only comes forward.
    second.setArguments({});
    second.start();
    QVERIFY(second.waitForFinished(10'000));
    QCOMPARE(second.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT((out += first.readAllStandardOutput())
                                 .contains("ℹ️ Another launch of Quenda brought this window forward\n"),
                             5'000);

    first.terminate();
    QVERIFY(first.waitForFinished());
    QCOMPARE(first.exitCode(), 0);
    // The socket goes with the instance, so the next launch is a first one again.
    QVERIFY(!QFileInfo::exists(runtimeFolder() + QStringLiteral("/quenda.socket")));
}

// `quenda FILE.pdf`, as the desktop opens a PDF with it: the résumé goes through the
// intake, whose two questions reach the configured Ollama server in turn; with the
// validation sheet open, Quenda still quits when asked to.
void TestStartup::asksAboutTheResumeItIsGiven()
{
    FakeOllamaServer ollama;
    QVERIFY(ollama.listen());
    const QString model = QStringLiteral("llama3.2:latest");
    ollama.enqueueChatContent(model, QStringLiteral("{\"name\":\"Francisco Villa\"}"), 200);
    ollama.enqueueChatContent(model, QStringLiteral("Estimado Sr Villa"));
    {
        QSettings settings(home->filePath(QStringLiteral("config/Quenda/Quenda.conf")), QSettings::IniFormat);
        settings.setValue(QStringLiteral("ollamaURL"), ollama.baseUrl());
        settings.setValue(QStringLiteral("selectedLLMModel"), model);
    }

    QProcess program;
    program.setProgram(quenda);
    program.setArguments({QStringLiteral(QUENDA_FIXTURES_DIR "/resumes/es-unam-curriculum-1page.pdf")});
    program.setProcessEnvironment(environment());
    program.start();
    QVERIFY(program.waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(ollama.requestBodies("/api/chat").size(), 2, 10'000);
    const QList<QJsonObject> bodies = ollama.requestBodies("/api/chat");
    const auto prompt = [](const QJsonObject& body) {
        return body.value(u"messages").toArray().at(0).toObject().value(u"content").toString();
    };
    QVERIFY(prompt(bodies.at(0)).contains(u"panchovilla@gmail.com"));
    QVERIFY(prompt(bodies.at(0)).contains(u"Necesitas extraer la siguiente información del CV"));
    QVERIFY(prompt(bodies.at(1)).contains(u"Quiero que generes un texto"));
    QCOMPARE(bodies.at(0).value(u"options").toObject().value(u"temperature").toDouble(), 0.3);
    QCOMPARE(bodies.at(1).value(u"options").toObject().value(u"temperature").toDouble(), 0.7);
    QTest::qWait(200); // the letter has come: the sheet shows the form
    program.terminate();
    QVERIFY(program.waitForFinished(10'000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
