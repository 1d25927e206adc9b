/*
 * Runs a child process and turns its life into signals. `start` launches it under a time limit,
 * and `readOutput` watches its standard output for the line with the address, which ends the wait
 * with `listening`; a timeout, a launch that fails or an early exit goes to `fail` instead.
 * `m_reported` records that an outcome has been announced and `m_stopping` that the exit was asked
 * for, which decides what `onFinished` says. Neither flag is reset, so an object that has run its
 * child once does not start another.
 */
#include "localrecordsservice.h"

#include "common/console.h"

#include <cstdio>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QUrl>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>
#endif

LocalRecordsService::LocalRecordsService(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    // The service's own complaints reach the user's terminal unchanged.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_startTimer.setSingleShot(true);
    // `fail` comes before `stop`: it sets `m_reported`, so the exit that `stop` brings about is
    // not reported as a second failure with a less useful reason.
    connect(&m_startTimer, &QTimer::timeout, this, [this] {
        fail(QStringLiteral("no \"Listening on\" line within %1 ms").arg(m_options.startTimeout.count()));
        stop();
    });
    m_killTimer.setSingleShot(true);
    connect(&m_killTimer, &QTimer::timeout, this, [this] { m_process.kill(); });
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &LocalRecordsService::readOutput);
    // A program that cannot be launched emits no `finished`, so it has to be caught here. The
    // other errors are left alone; a crash, for instance, also arrives in `onFinished`.
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            fail(m_options.program + QStringLiteral(" could not be run: ") + m_process.errorString());
    });
    connect(&m_process, &QProcess::finished, this, &LocalRecordsService::onFinished);
}

LocalRecordsService::~LocalRecordsService()
{
    // Whoever listens is told nothing more by an object on its way out.
    blockSignals(true);
    // Done in the destructor's body, while the members are still whole: waiting for the child can
    // still call `readOutput` and `onFinished`.
    stopAndWait();
}

QString LocalRecordsService::defaultProgram()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("quenda-records"));
}

QString LocalRecordsService::defaultDatabasePath()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(data).filePath(QStringLiteral("Quenda/records.sqlite3"));
}

QStringList LocalRecordsService::arguments(const Options& options)
{
    // Port 0 lets the system choose a free port, which is why the real address must be read back
    // from the child's output.
    QStringList args{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),  QStringLiteral("--db"),
                     options.databasePath,       QStringLiteral("--ollama-url"), options.ollamaURL};
    // An empty model name counts as none: the option is left out rather than passed with an empty
    // value.
    if (options.embeddingModel && !options.embeddingModel->isEmpty())
        args << QStringLiteral("--embedding-model") << *options.embeddingModel;
    if (options.parentPid)
        args << QStringLiteral("--parent-pid") << QString::number(*options.parentPid);
    return args;
}

QByteArray LocalRecordsService::newAccessToken()
{
    // Eight words of four bytes each. In hexadecimal the token is plain ASCII, so it passes
    // through the environment as it is.
    quint32 words[8];
    QRandomGenerator::system()->generate(std::begin(words), std::end(words));
    return QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex();
}

std::optional<QString> LocalRecordsService::listeningAddress(QByteArrayView line)
{
    static constexpr QByteArrayView prefix = "Listening on ";
    const QByteArrayView trimmed = line.trimmed();
    if (!trimmed.startsWith(prefix))
        return std::nullopt;
    const QString address = QString::fromUtf8(trimmed.sliced(prefix.size()));
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QStringLiteral("http") || url.host().isEmpty() || url.port() <= 0)
        return std::nullopt;
    return address;
}

void LocalRecordsService::start()
{
    if (m_process.state() != QProcess::NotRunning || m_reported)
        return;
    // Tested as a file path, so a bare name is not searched for in PATH.
    if (!QFileInfo(m_options.program).isExecutable()) {
        // Reported from the event loop like every other outcome.
        QTimer::singleShot(0, this, [this] { fail(m_options.program + QStringLiteral(" was not found")); });
        return;
    }
    // SQLite can create the database file but not the folder it lies in.
    QDir().mkpath(QFileInfo(m_options.databasePath).absolutePath());

#ifdef Q_OS_LINUX
    // Runs in the child between fork and exec: only async-signal-safe calls here.
    // The kernel sends SIGTERM when this process dies, crash included; if it died
    // before the request was made, the child gives up at once.
    const pid_t parent = getpid();
    // The parent's id is taken before the fork. If the parent has died by the time the child
    // compares, the child has been given another parent and the ids differ.
    m_process.setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(127);
    });
#endif
    m_process.setProgram(m_options.program);
    m_process.setArguments(arguments(m_options));
    // Through the environment, which only this user can read, never the command line.
    m_accessToken = newAccessToken();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUENDA_RECORDS_TOKEN"), QString::fromLatin1(m_accessToken));
    m_process.setProcessEnvironment(environment);
    // Armed before the launch: should `start` fail within the call, `fail` finds the timer running
    // and stops it. The other way round it would be left ticking.
    m_startTimer.start(m_options.startTimeout);
    m_process.start(QIODevice::ReadOnly);
}

void LocalRecordsService::stop()
{
    m_startTimer.stop();
    if (m_process.state() == QProcess::NotRunning) {
        // Each call without a child queues a `stopped` of its own, whereas repeated calls during a
        // stop share the one from `onFinished`.
        QTimer::singleShot(0, this, &LocalRecordsService::stopped);
        return;
    }
    if (m_stopping)
        return;
    m_stopping = true;
    // The process exists from the moment start returns, so a signal reaches it even
    // while QProcess still calls it starting.
    m_process.terminate();
    m_killTimer.start(stopTimeout);
}

// Blocks for up to 3 s after the polite request and up to 3 s more after the kill, 6 s at worst.
// The kill timer of an earlier `stop` is disarmed because the waits here replace it.
void LocalRecordsService::stopAndWait()
{
    m_startTimer.stop();
    m_killTimer.stop();
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_stopping = true;
    m_process.terminate();
    if (!m_process.waitForFinished(int(stopTimeout.count()))) {
        m_process.kill();
        m_process.waitForFinished(int(stopTimeout.count()));
    }
}

void LocalRecordsService::readOutput()
{
    m_pending += m_process.readAllStandardOutput();
    qsizetype end;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QByteArray line = m_pending.left(end + 1);
        m_pending.remove(0, end + 1);
        if (!m_url) {
            if (const auto address = listeningAddress(line)) {
                m_startTimer.stop();
                m_url = *address;
                m_reported = true;
                Q_EMIT listening(*m_url);
                continue;
            }
        }
        // Anything else the service prints is its own diagnostics; pass it on so the
        // pipe never fills up.
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        std::fflush(stderr);
    }
}

void LocalRecordsService::fail(const QString& reason)
{
    if (m_reported)
        return;
    // Set before the signal, so a receiver that causes another failure does not get a second
    // report.
    m_reported = true;
    m_startTimer.stop();
    Q_EMIT failed(reason);
}

// An exit before any outcome is a failure to start; one after the address was announced is logged,
// unless it was asked for. A child ended by a signal counts as crashed, so without the
// `m_stopping` test an ordinary stop could be logged as a crash. A stop before the address is
// known gives `failed` and then `stopped`.
void LocalRecordsService::onFinished(int exitCode, QProcess::ExitStatus status)
{
    m_startTimer.stop();
    m_killTimer.stop();
    const QString how = status == QProcess::CrashExit ? QStringLiteral("crashed")
                                                      : QStringLiteral("exited with code %1").arg(exitCode);
    if (!m_reported)
        fail(QStringLiteral("it ") + how + QStringLiteral(" before listening"));
    else if (m_url && !m_stopping)
        console::line(QStringLiteral("❌ The local records service ") + how);
    // Last: a receiver may delete this object.
    if (m_stopping)
        Q_EMIT stopped();
}
