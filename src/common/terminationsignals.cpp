#include "terminationsignals.h"

#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// [0] is written by the handler, [1] read by the event loop.
int signalSocket[2] = {-1, -1};
struct sigaction previousInt = {};
struct sigaction previousTerm = {};

void onSignal(int signal)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    // When the loop is behind and the socket is full, the byte is dropped: a byte already
    // waiting reports the stop anyway, and the handler must never block.
    [[maybe_unused]] const ssize_t written = ::write(signalSocket[0], &byte, 1);
    errno = saved;
}

void closeSockets()
{
    for (int& fd : signalSocket) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent)
{}

TerminationSignals::~TerminationSignals()
{
    if (!m_installed)
        return;
    ::sigaction(SIGINT, &previousInt, nullptr);
    ::sigaction(SIGTERM, &previousTerm, nullptr);
    delete m_notifier;
    closeSockets();
}

bool TerminationSignals::install()
{
    if (m_installed)
        return true;
    if (signalSocket[0] >= 0)
        return false;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalSocket) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGINT, &action, &previousInt) != 0) {
        closeSockets();
        return false;
    }
    if (::sigaction(SIGTERM, &action, &previousTerm) != 0) {
        ::sigaction(SIGINT, &previousInt, nullptr);
        closeSockets();
        return false;
    }
    m_installed = true;
    m_notifier = new QSocketNotifier(signalSocket[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPending);
    return true;
}

void TerminationSignals::readPending()
{
    unsigned char bytes[64];
    const ssize_t n = ::read(signalSocket[1], bytes, sizeof bytes);
    if (n <= 0)
        return;
    // A burst of the same signal is one request; SIGINT and SIGTERM stay apart.
    bool seenInt = false;
    bool seenTerm = false;
    for (ssize_t i = 0; i < n; ++i) {
        const int signal = bytes[i];
        bool& seen = signal == SIGINT ? seenInt : seenTerm;
        if (seen)
            continue;
        seen = true;
        Q_EMIT received(signal);
    }
}

#else

TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent)
{}

TerminationSignals::~TerminationSignals() = default;

bool TerminationSignals::install()
{
    return false;
}

void TerminationSignals::readPending() {}

#endif
