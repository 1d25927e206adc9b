/*
 * Keeps read-only connections to one database file for reuse: take() prefers the one returned last
 * and opens a new one outside the mutex when none is idle, so a slow open holds up no other
 * reader.
 */
#include "readerpool.h"

#include <sqlite3.h>

namespace {

constexpr std::size_t maxIdleReaders = 8;

} // namespace

ReaderPool::ReaderPool(QString path)
    : m_path(std::move(path))
{}

tl::expected<SqliteConnection, QString> ReaderPool::open(const QString& path)
{
    auto reader = SqliteConnection::open(path, SQLITE_OPEN_READONLY);
    if (!reader)
        return reader;
    sqlite3_busy_timeout(reader->handle(), 5000);
    // The list reads every row: straight from the mapped file rather than copied page by page.
    reader->exec("PRAGMA mmap_size=2147418112");
    return reader;
}

PooledReader ReaderPool::take()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_idle.empty()) {
            SqliteConnection c = std::move(m_idle.back());
            m_idle.pop_back();
            return PooledReader(shared_from_this(), std::move(c));
        }
    }
    return PooledReader(shared_from_this(), open(m_path));
}

void ReaderPool::release(SqliteConnection connection)
{
    std::lock_guard lock(m_mutex);
    // With 8 idle connections already kept, a ninth is closed as the parameter goes out of scope;
    // the number in use at once has no limit.
    if (m_idle.size() < maxIdleReaders)
        m_idle.push_back(std::move(connection));
}

void ReaderPool::clear()
{
    std::lock_guard lock(m_mutex);
    m_idle.clear();
    m_closed = true;
}

bool ReaderPool::isClosed()
{
    std::lock_guard lock(m_mutex);
    return m_closed;
}
