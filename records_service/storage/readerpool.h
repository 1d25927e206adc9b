#pragma once

#include "pooledreader.h"
#include "sqlite/sqliteconnection.h"

#include <memory>
#include <mutex>
#include <QString>
#include <tl/expected.hpp>
#include <vector>

// The read connections of one database file: every read (the list, PDFs, the rows
// still to embed) takes one of its own, so reads never wait for a write or for each
// other; a few idle ones are kept. Shared with what reads, so that a list still being
// sent when the database goes (at shutdown) gives its connection back to something
// that is there.
class ReaderPool : public std::enable_shared_from_this<ReaderPool>
{
public:
    explicit ReaderPool(QString path);

    // A read-only connection to `path`, as the pool opens them.
    static tl::expected<SqliteConnection, QString> open(const QString& path);

    PooledReader take();
    void release(SqliteConnection connection);
    // Closes the idle connections; a list still on its way reads no more.
    void clear();
    bool isClosed();

private:
    QString m_path;
    std::mutex m_mutex;
    std::vector<SqliteConnection> m_idle;
    bool m_closed = false;
};
