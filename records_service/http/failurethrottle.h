#pragma once

#include <chrono>
#include <QHash>
#include <QHostAddress>

// How long a request waits before its token is checked, per client address (per /64
// for IPv6, and the whole loopback range, IPv4 and IPv6, as one): nothing until the
// first refusal, then a delay after each refusal that doubles with every further one up
// to a ceiling. Waiting before the check rather than before the answer, a guesser who
// drops the connection early learns nothing and has to wait out the delay for every
// guess, however many connections or loopback source addresses it uses. An address that
// has had no refusal for `forgetAfter` starts afresh. A request that is let in changes
// nothing: a guesser sharing an address with a real client gains nothing by it.
class FailureThrottle
{
public:
    struct Limits
    {
        std::chrono::milliseconds first{100};
        std::chrono::milliseconds max{5'000};
        std::chrono::milliseconds forgetAfter{10 * 60'000};
        qsizetype maxAddresses = 10'000; // beyond it the longest quiet addresses go first
    };

    FailureThrottle() = default;
    explicit FailureThrottle(Limits limits)
        : m_limits(limits)
    {}

    // Counts a refusal from `address` at `nowMs` (a monotonic clock) and returns how
    // long the address's next request waits before its check.
    std::chrono::milliseconds refused(const QHostAddress& address, qint64 nowMs);
    // How long a request from `address` arriving at `nowMs` still waits before its check.
    std::chrono::milliseconds wait(const QHostAddress& address, qint64 nowMs) const;
    qsizetype addresses() const { return m_entries.size(); }
    // The address `address` is counted under: the same for every client taken as one.
    static QHostAddress counted(const QHostAddress& address);

private:
    struct Entry
    {
        int failures = 0;
        qint64 lastMs = 0;
    };
    void makeRoom(qint64 nowMs);
    qint64 delayAfter(int failures) const;

    Limits m_limits;
    QHash<QHostAddress, Entry> m_entries;
};
