/*
 * Makes network namespaces and veth links by running the ip command, and moves threads into them
 * with setns. The constructor finds ip, clears what dead runs left and tries the whole cycle on a
 * probe; when a step fails, the reason is kept in m_unavailable, which callers should read before
 * anything else. Later calls build full names from the shared prefix, and m_made and m_links
 * record what exists, for the destructor and for setLinkUp. Namespaces have to be added before
 * they are linked, run in or entered.
 */
#include "netnamespaces.h"

#include <csignal>
#include <fcntl.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <sched.h>
#include <unistd.h>

namespace {

// True only for a program that ended by itself with exit code 0. Standard output and error arrive
// merged in output, which is also filled on a timeout with what was written until then.
bool runProgram(const QString& program, const QStringList& arguments, QString* output, int timeoutMs)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setWorkingDirectory(QDir::tempPath());
    p.start(program, arguments);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        // Collects the killed process, so that the QProcess is not destroyed while it is still
        // running.
        p.waitForFinished();
        if (output)
            *output =
                QString::fromUtf8(p.readAll()) + QStringLiteral(" (gave up after %1 ms)").arg(timeoutMs);
        return false;
    }
    if (output)
        *output = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

NetNamespaces::NetNamespaces(const QString& tag)
    : m_prefix(QStringLiteral("quenda-%1-%2-").arg(tag).arg(QCoreApplication::applicationPid()))
{
    if (geteuid() != 0) {
        m_unavailable = QStringLiteral("network namespaces need root");
        return;
    }
    m_ip = QStandardPaths::findExecutable(QStringLiteral("ip"));
    if (m_ip.isEmpty())
        m_ip = QStandardPaths::findExecutable(QStringLiteral("ip"),
                                              {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    if (m_ip.isEmpty()) {
        m_unavailable = QStringLiteral("no `ip` command (iproute2)");
        return;
    }
    removeLeftovers(tag);
    // A namespace made, run in, joined and deleted again: a container may forbid any of it.
    QString out;
    const QString probe = QStringLiteral("probe");
    // The probe is made directly and not through add(), so it is not in m_made and has to be
    // removed at the end of this constructor.
    if (!ip({QStringLiteral("netns"), QStringLiteral("add"), fullName(probe)}, &out)) {
        m_unavailable = QStringLiteral("`ip netns add` does not work here: ") + out.trimmed();
        return;
    }
    // The guard returned by enter() is a temporary that goes as soon as the condition has been
    // evaluated, so the thread is back in its own namespace before the probe is removed.
    if (!run(probe, {QStringLiteral("true")}, &out))
        m_unavailable = QStringLiteral("`ip netns exec` does not work here: ") + out.trimmed();
    else if (!enter(probe))
        m_unavailable = QStringLiteral("this process cannot join a network namespace");
    remove(fullName(probe));
}

NetNamespaces::~NetNamespaces()
{
    // Deleting a namespace takes its veth ends with it, so the links need no step of their own.
    for (const QString& name : std::as_const(m_made))
        remove(name);
}

bool NetNamespaces::ip(const QStringList& arguments, QString* output) const
{
    return runProgram(m_ip, arguments, output, 30'000);
}

void NetNamespaces::removeLeftovers(const QString& tag)
{
    QString list;
    if (!ip({QStringLiteral("netns"), QStringLiteral("list")}, &list))
        return;
    const QString ours = QStringLiteral("quenda-%1-").arg(tag);
    for (const QString& line : list.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // The list may show an id after the name, as in "NAME (id: 0)"; only the part before the
        // first space is wanted.
        const QString name = line.section(QLatin1Char(' '), 0, 0);
        if (!name.startsWith(ours))
            continue;
        bool ok = false;
        // From "quenda-pg-1234-db" the prefix is cut off, leaving "1234-db", and the first field
        // gives 1234. A namespace with this process's own number is removed as well: it was made
        // before this object, by an earlier owner of the number. One without a readable number is
        // removed too.
        const qint64 pid = name.mid(ours.size()).section(QLatin1Char('-'), 0, 0).toLongLong(&ok);
        // A run that is still going keeps its own.
        if (ok && pid != QCoreApplication::applicationPid() &&
            QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)))
            continue;
        remove(name);
    }
}

// Takes the full name, unlike the public methods, because leftovers carry another process's
// prefix.
void NetNamespaces::remove(const QString& fullName)
{
    QString pids;
    // The processes first: a namespace that still holds one lives on after its name goes.
    QElapsedTimer clock;
    clock.start();
    // The list is read anew on each pass, since a process may have started another before it died.
    // After ten seconds, or when ip fails, the deletion is tried anyway.
    while (ip({QStringLiteral("netns"), QStringLiteral("pids"), fullName}, &pids) &&
           !pids.trimmed().isEmpty() && clock.elapsed() < 10'000) {
        for (const QString& pid : pids.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            ::kill(pid_t(pid.trimmed().toLongLong()), SIGKILL);
        QThread::msleep(50);
    }
    ip({QStringLiteral("netns"), QStringLiteral("delete"), fullName});
}

bool NetNamespaces::add(const QString& name)
{
    const QString full = fullName(name);
    if (!ip({QStringLiteral("netns"), QStringLiteral("add"), full}))
        return false;
    // Recorded before the loopback is brought up, so the destructor deletes the namespace even if
    // that second step fails. A new namespace starts with its loopback down.
    m_made.append(full);
    return ip({QStringLiteral("-n"), full, QStringLiteral("link"), QStringLiteral("set"),
               QStringLiteral("lo"), QStringLiteral("up")});
}

int NetNamespaces::link(const QString& a, const QString& addressA, const QString& b, const QString& addressB)
{
    // The first link gets veth0a and veth0b, the next veth1a and veth1b, so one namespace can hold
    // the ends of several links.
    const QString endA = QStringLiteral("veth%1a").arg(m_links.size());
    const QString endB = QStringLiteral("veth%1b").arg(m_links.size());
    // Made inside `a` with its peer moved straight into `b`: neither end ever exists in
    // the machine's own namespace.
    const bool made = ip({QStringLiteral("-n"), fullName(a), QStringLiteral("link"), QStringLiteral("add"),
                          endA, QStringLiteral("type"), QStringLiteral("veth"), QStringLiteral("peer"),
                          QStringLiteral("name"), endB, QStringLiteral("netns"), fullName(b)}) &&
                      ip({QStringLiteral("-n"), fullName(a), QStringLiteral("addr"), QStringLiteral("add"),
                          addressA, QStringLiteral("dev"), endA}) &&
                      ip({QStringLiteral("-n"), fullName(b), QStringLiteral("addr"), QStringLiteral("add"),
                          addressB, QStringLiteral("dev"), endB});
    if (!made)
        return -1;
    // Has to precede setLinkUp, which looks the ends up by index. The index in m_links is also the
    // number handed to the caller.
    m_links.append({fullName(a), endA, fullName(b), endB});
    return setLinkUp(int(m_links.size()) - 1, true) ? int(m_links.size()) - 1 : -1;
}

bool NetNamespaces::setLinkUp(int link, bool up)
{
    if (link < 0 || link >= m_links.size())
        return false;
    const QStringList& ends = m_links[link];
    bool all = true;
    // The four strings are namespace and device of one end, then of the other, hence the step of
    // 2. Because ip() stands before && all, the second end is still set when the first has failed.
    for (int end = 0; end < 4; end += 2)
        all = ip({QStringLiteral("-n"), ends[end], QStringLiteral("link"), QStringLiteral("set"),
                  ends[end + 1], up ? QStringLiteral("up") : QStringLiteral("down")}) &&
              all;
    return all;
}

bool NetNamespaces::killAll(const QString& name)
{
    QString pids;
    QElapsedTimer clock;
    clock.start();
    // Success is reported only from a fresh, empty listing, never straight after the signals are
    // sent. The namespace itself stays and can be used again.
    while (clock.elapsed() < 10'000) {
        if (!ip({QStringLiteral("netns"), QStringLiteral("pids"), fullName(name)}, &pids))
            return false;
        if (pids.trimmed().isEmpty())
            return true;
        for (const QString& pid : pids.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            ::kill(pid_t(pid.trimmed().toLongLong()), SIGKILL);
        QThread::msleep(20);
    }
    return false;
}

bool NetNamespaces::run(const QString& name, const QStringList& command, QString* output, int timeoutMs) const
{
    return runProgram(m_ip,
                      QStringList{QStringLiteral("netns"), QStringLiteral("exec"), fullName(name)} + command,
                      output, timeoutMs);
}

// The change of user happens inside the namespace: ip needs root to enter it, and runuser then
// gives root up for the command. The -- keeps the command's own options from being read by
// runuser.
bool NetNamespaces::runAs(const QString& user, const QString& name, const QStringList& command,
                          QString* output, int timeoutMs) const
{
    return run(name,
               QStringList{QStringLiteral("runuser"), QStringLiteral("-u"), user, QStringLiteral("--")} +
                   command,
               output, timeoutMs);
}

// Returns null with the thread left where it was if any step fails. The caller has to keep the
// guard: dropping the result at once means leaving at once.
std::unique_ptr<NetNamespaces::Entered> NetNamespaces::enter(const QString& name) const
{
    // Namespaces belong to a thread, not to the process, so the present one is read through
    // thread-self. O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    const int previous = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (previous < 0)
        return nullptr;
    const QByteArray path = QStringLiteral("/run/netns/%1").arg(fullName(name)).toLocal8Bit();
    const int target = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    const bool joined = target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
    // Membership does not depend on the descriptor, so it can be closed once setns has been tried.
    // The one for the way back stays open and passes to the guard.
    if (target >= 0)
        ::close(target);
    if (!joined) {
        ::close(previous);
        return nullptr;
    }
    return std::unique_ptr<Entered>(new Entered(previous));
}

// setns acts on the calling thread, so the guard must be destroyed on the thread that entered, and
// nested guards in reverse order. Sockets made meanwhile stay in the namespace they were created
// in.
NetNamespaces::Entered::~Entered()
{
    ::setns(m_previous, CLONE_NEWNET);
    ::close(m_previous);
}
