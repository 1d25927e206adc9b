/*
 * Sets up and runs a throwaway PostgreSQL server in a temporary folder, either new or as a standby
 * copied from another cluster. The constructor does all the work in order: programs, folder, data,
 * then start; the first step that fails leaves its reason in m_failure and ends it. Everything
 * external goes through run(), which changes from root to the user postgres, and the
 * administrative connections use the socket in the folder. A primary must be running while its
 * standby is made.
 */
#include "pgcluster.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <unistd.h>
#include <utility>

namespace {

// Port 0 lets the system choose a free port. The probe closes on return, so another process may
// take the port before the server does; the constructor's repeated attempts cover that. Gives 0
// when listening fails.
quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

} // namespace

QString PgCluster::binFolder()
{
    return QStringLiteral("/usr/lib/postgresql/15/bin");
}

PgCluster::PgCluster(const PgCluster* primary, const QString& settings)
    : m_folder(QDir::tempPath() + QStringLiteral("/quenda-pg-XXXXXX"))
{
    m_bin = binFolder();
    if (!QFileInfo(m_bin + QStringLiteral("/initdb")).isExecutable()) {
        m_failure = QStringLiteral("PostgreSQL 15 is not installed (scripts/install-deps installs it)");
        return;
    }
    if (!m_folder.isValid()) {
        m_failure = QStringLiteral("no temporary folder");
        return;
    }
    // PostgreSQL's programs refuse to run as root, and the temporary folder belongs to whoever
    // made it, so the user postgres needs to own it before the data goes in.
    if (geteuid() == 0 &&
        !run(QStringLiteral("chown"), {QStringLiteral("postgres:postgres"), m_folder.path()})) {
        m_failure = QStringLiteral("cannot give the folder to the user postgres");
        return;
    }
    m_data = m_folder.filePath(QStringLiteral("data"));
    QString out;
    // For a standby, -R writes the connection to the primary and the standby mark into the copy,
    // so it starts by following the primary. -X stream brings along the log written during the
    // copy, and -c fast avoids waiting for a slow checkpoint.
    const bool made =
        primary ? run(m_bin + QStringLiteral("/pg_basebackup"),
                      {QStringLiteral("-h"), primary->m_folder.path(), QStringLiteral("-p"),
                       QString::number(primary->m_port), QStringLiteral("-U"), QStringLiteral("postgres"),
                       QStringLiteral("-D"), m_data, QStringLiteral("-R"), QStringLiteral("-X"),
                       QStringLiteral("stream"), QStringLiteral("-c"), QStringLiteral("fast")},
                      &out)
                : run(m_bin + QStringLiteral("/initdb"),
                      {QStringLiteral("-D"), m_data, QStringLiteral("-A"), QStringLiteral("trust"),
                       QStringLiteral("-U"), QStringLiteral("postgres"), QStringLiteral("--locale=C"),
                       QStringLiteral("-E"), QStringLiteral("UTF8")},
                      &out);
    if (!made) {
        m_failure =
            (primary ? QStringLiteral("pg_basebackup failed: ") : QStringLiteral("initdb failed: ")) + out;
        return;
    }
    // A new port is drawn for each attempt, up to five, since the one before may have been taken
    // in between.
    for (int attempt = 0; attempt < 5 && !m_started; ++attempt) {
        m_port = freePort();
        // The server's socket goes in the cluster's own folder. The given settings come last, so
        // they win over the options before them. With fsync off a crash of the machine may ruin
        // the data, which is acceptable for a cluster that lives as long as a test.
        const QString options = QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off %3")
                                    .arg(m_port)
                                    .arg(m_folder.path(), settings);
        // With -w the call returns once the server accepts connections, so a finished constructor
        // without a failure means it can be used.
        m_started =
            pgCtl({QStringLiteral("-o"), options, QStringLiteral("-l"),
                   m_folder.filePath(QStringLiteral("log")), QStringLiteral("-w"), QStringLiteral("start")},
                  &out);
    }
    if (!m_started)
        m_failure = QStringLiteral("pg_ctl start failed: ") + out;
}

// Runs before the members are destroyed, so the server is down before m_folder goes.
PgCluster::~PgCluster()
{
    stop();
}

void PgCluster::stop()
{
    // The exchange clears the flag first, which makes a second stop, such as the destructor's
    // after one by hand, do nothing. Immediate mode ends the server without a checkpoint, as a
    // crash would.
    if (std::exchange(m_started, false))
        pgCtl({QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("-w"),
               QStringLiteral("stop")});
}

bool PgCluster::pgCtl(const QStringList& arguments, QString* output)
{
    return run(m_bin + QStringLiteral("/pg_ctl"), QStringList{QStringLiteral("-D"), m_data} + arguments,
               output);
}

bool PgCluster::run(const QString& program, const QStringList& arguments, QString* output) const
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // The user postgres may have no access to the caller's current folder, so the program starts
    // in one open to all users.
    p.setWorkingDirectory(QDir::tempPath());
    // The chown is the exception because only root may give a folder away.
    if (geteuid() == 0 && program != u"chown")
        p.start(QStringLiteral("runuser"),
                QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), program} +
                    arguments);
    else
        p.start(program, arguments);
    if (!p.waitForFinished(120'000)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    if (output)
        *output = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString PgCluster::address(const QString& database)
{
    psql(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE \"%1\"").arg(database));
    return QStringLiteral("postgresql://postgres@127.0.0.1:%1/%2").arg(m_port).arg(database);
}

bool PgCluster::psql(const QString& database, const QString& sql, QString* output)
{
    // The options make the output plain values with no headers or padding and leave out the user's
    // psqlrc. ON_ERROR_STOP turns an SQL error into a failed exit code, and so into false. A path
    // given to -h is taken as the folder of the socket.
    return run(m_bin + QStringLiteral("/psql"),
               {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"), QStringLiteral("-t"),
                QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"),
                m_folder.path(), QStringLiteral("-p"), QString::number(m_port), QStringLiteral("-U"),
                QStringLiteral("postgres"), QStringLiteral("-d"), database, QStringLiteral("-c"), sql},
               output);
}
