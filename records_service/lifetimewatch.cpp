#include "lifetimewatch.h"

#include "common/terminationsignals.h"

#include <cerrno>
#include <csignal>
#include <QSocketNotifier>
#include <QTimer>
#include <unistd.h>

LifetimeWatch::LifetimeWatch(QObject* parent)
    : QObject(parent)
{}

LifetimeWatch::~LifetimeWatch() = default;

void LifetimeWatch::request(const QString& reason)
{
    if (m_requested)
        return;
    m_requested = true;
    Q_EMIT stopRequested(reason);
}

bool LifetimeWatch::watchSignals()
{
    // A write to a client that went away must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    m_signals = new TerminationSignals(this);
    connect(m_signals, &TerminationSignals::received, this, [this](int signal) {
        request(signal == SIGINT ? QStringLiteral("SIGINT") : QStringLiteral("SIGTERM"));
    });
    return m_signals->install();
}

void LifetimeWatch::watchParent(qint64 pid)
{
    // When the parent itself is meant, its death shows as a change of parent (the
    // orphan is adopted); otherwise probe the process by id.
    const bool isParent = qint64(::getppid()) == pid;
    auto check = [this, pid, isParent] {
        const bool gone =
            isParent ? qint64(::getppid()) != pid : (::kill(pid_t(pid), 0) != 0 && errno == ESRCH);
        if (gone)
            request(QStringLiteral("process %1 has ended").arg(pid));
    };
    m_parentTimer = new QTimer(this);
    m_parentTimer->setInterval(500);
    connect(m_parentTimer, &QTimer::timeout, this, check);
    m_parentTimer->start();
    QTimer::singleShot(0, this, check);
}

void LifetimeWatch::watchStandardInput()
{
    // One read per wake-up: it does not block, since there is something to read, and the
    // descriptor's flags stay as they are (they are shared with whoever else holds it).
    m_stdinNotifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(m_stdinNotifier, &QSocketNotifier::activated, this, [this] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR)))
            return; // input is not used; only its end counts
        m_stdinNotifier->setEnabled(false);
        request(QStringLiteral("standard input was closed"));
    });
}
