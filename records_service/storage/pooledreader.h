#pragma once

#include "sqlite/sqliteconnection.h"

#include <memory>
#include <QString>
#include <tl/expected.hpp>

class ReaderPool;

// A read connection of a ReaderPool, given back to it when it goes; or why none could
// be opened.
class PooledReader
{
public:
    PooledReader(std::shared_ptr<ReaderPool> pool, tl::expected<SqliteConnection, QString> connection);
    PooledReader(PooledReader&&) = default;
    ~PooledReader();
    explicit operator bool() const { return bool(m_connection); }
    const QString& error() const { return m_connection.error(); }
    SqliteConnection& operator*() { return *m_connection; }
    SqliteConnection* operator->() { return &*m_connection; }

private:
    std::shared_ptr<ReaderPool> m_pool;
    tl::expected<SqliteConnection, QString> m_connection;
};
