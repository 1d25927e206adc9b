/*
 * Keeps open connections on a stack: acquire takes the one last returned or opens a new one, and
 * release clears what a search left on it before putting it back. The mutex guards only the stack;
 * opening and rolling back happen outside it, so they hold up no other thread.
 */
#include "searchconnectionpool.h"

#include <sqlite3.h>

namespace {

constexpr std::size_t maxIdleConnections = 16;

} // namespace

SearchConnectionPool::SearchConnectionPool(QString databasePath)
    : m_path(std::move(databasePath))
{}

SearchConnectionPool::~SearchConnectionPool()
{
    std::lock_guard lock(m_mutex);
    m_idle.clear();
}

tl::expected<SearchConnectionPool::Connection, SearchError> SearchConnectionPool::acquire()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_idle.empty()) {
            Connection c = std::move(m_idle.back());
            m_idle.pop_back();
            return c;
        }
    }
    auto opened = SearchConnection::open(m_path);
    if (!opened)
        return tl::unexpected(SearchError{SearchError::Kind::internal, opened.error()});
    return std::move(*opened);
}

void SearchConnectionPool::release(Connection c)
{
    // A search whose stream took the connection over hands in an empty pointer.
    if (!c)
        return;
    c->clearDeadline();
    c->clearRefusal();
    if (!sqlite3_get_autocommit(c->handle()))
        c->execTrusted("ROLLBACK");
    std::lock_guard lock(m_mutex);
    // With 16 idle already, the connection is closed when the parameter is destroyed.
    if (m_idle.size() < maxIdleConnections)
        m_idle.push_back(std::move(c));
}
