/*
 * Gives an open connection back to its pool on destruction; a moved-from reader has a null pool
 * and returns nothing.
 */
#include "pooledreader.h"

#include "readerpool.h"

PooledReader::PooledReader(std::shared_ptr<ReaderPool> pool,
                           tl::expected<SqliteConnection, QString> connection)
    : m_pool(std::move(pool))
    , m_connection(std::move(connection))
{}

PooledReader::~PooledReader()
{
    if (m_pool && m_connection && *m_connection)
        m_pool->release(std::move(*m_connection));
}
