#include "failurethrottle.h"

#include <algorithm>

namespace {

// An IPv4 client reaching an IPv6 socket is the same client as over IPv4. An IPv6
// client usually holds a whole /64 and could take a fresh address for every guess, so
// its /64 counts as one address. Every loopback address is the same machine, whose
// every local account may pick any of them.
QHostAddress plain(const QHostAddress& address)
{
    if (address.isLoopback())
        return QHostAddress(QHostAddress::LocalHost);
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4)
        return QHostAddress(v4);
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return address;
    Q_IPV6ADDR bytes = address.toIPv6Address();
    for (int i = 8; i < 16; ++i)
        bytes[i] = 0;
    return QHostAddress(bytes);
}

} // namespace

QHostAddress FailureThrottle::counted(const QHostAddress& address)
{
    return plain(address);
}

std::chrono::milliseconds FailureThrottle::refused(const QHostAddress& address, qint64 nowMs)
{
    const QHostAddress key = plain(address);
    auto it = m_entries.find(key);
    if (it != m_entries.end() && nowMs - it->lastMs >= m_limits.forgetAfter.count()) {
        m_entries.erase(it);
        it = m_entries.end();
    }
    if (it == m_entries.end()) {
        makeRoom(nowMs);
        it = m_entries.insert(key, Entry{});
    }
    Entry& entry = it.value();
    entry.failures = std::min(entry.failures + 1, 64);
    entry.lastMs = nowMs;
    return std::chrono::milliseconds(delayAfter(entry.failures));
}

std::chrono::milliseconds FailureThrottle::wait(const QHostAddress& address, qint64 nowMs) const
{
    const auto it = m_entries.constFind(plain(address));
    if (it == m_entries.cend() || nowMs - it->lastMs >= m_limits.forgetAfter.count())
        return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(std::max<qint64>(0, it->lastMs + delayAfter(it->failures) - nowMs));
}

qint64 FailureThrottle::delayAfter(int failures) const
{
    if (failures <= 0)
        return 0;
    // Doubled in steps, stopping at the ceiling so that nothing overflows.
    qint64 delay = m_limits.first.count();
    for (int i = 1; i < failures && delay < m_limits.max.count(); ++i)
        delay *= 2;
    return std::min(delay, qint64(m_limits.max.count()));
}

void FailureThrottle::makeRoom(qint64 nowMs)
{
    if (m_entries.size() < m_limits.maxAddresses)
        return;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (nowMs - it->lastMs >= m_limits.forgetAfter.count())
            it = m_entries.erase(it);
        else
            ++it;
    }
    while (m_entries.size() >= m_limits.maxAddresses) {
        auto oldest = std::min_element(m_entries.begin(), m_entries.end(),
                                       [](const Entry& a, const Entry& b) { return a.lastMs < b.lastMs; });
        m_entries.erase(oldest);
    }
}
