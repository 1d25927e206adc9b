/*
 * Lends idle connections under one mutex, the latest returned first, closing on the way those
 * whose session the server has ended.
 */
#include "pgconnectionpool.h"

#include "pgconnection.h"

#include <libpq-fe.h>

namespace {

constexpr std::size_t mostIdle = 8;

} // namespace

PgConnectionPool::~PgConnectionPool() = default;

std::unique_ptr<PgConnection> PgConnectionPool::takeIdle()
{
    std::lock_guard lock(m_mutex);
    while (!m_idle.empty()) {
        auto c = std::move(m_idle.back());
        m_idle.pop_back();
        if (c->stillThere())
            return c;
    }
    return nullptr;
}

void PgConnectionPool::giveBack(std::unique_ptr<PgConnection> connection)
{
    if (!connection || connection->broken() || PQtransactionStatus(connection->handle()) != PQTRANS_IDLE)
        return;
    std::lock_guard lock(m_mutex);
    // With eight idle already, the connection is closed as the parameter goes out of scope.
    if (m_idle.size() < mostIdle)
        m_idle.push_back(std::move(connection));
}
