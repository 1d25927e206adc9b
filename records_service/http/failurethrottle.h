#pragma once

#include <chrono>
#include <QHash>
#include <QHostAddress>

// How long the answer to a refused request waits, per client address (per /64 for
// IPv6): nothing after
// the first refusal, then a delay that doubles with every further one up to a
// ceiling. An address that has had no refusal for `forgetAfter` starts afresh. A
// request that is let in changes nothing: a guesser sharing an address with a real
// client (every local account shares the loopback one) gains nothing by it.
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
    // long its answer waits.
    std::chrono::milliseconds refused(const QHostAddress& address, qint64 nowMs);
    qsizetype addresses() const { return m_entries.size(); }

private:
    struct Entry
    {
        int failures = 0;
        qint64 lastMs = 0;
    };
    void makeRoom(qint64 nowMs);

    Limits m_limits;
    QHash<QHostAddress, Entry> m_entries;
};
