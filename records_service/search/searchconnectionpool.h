#pragma once

#include "searchconnection.h"
#include "searcherror.h"

#include <memory>
#include <mutex>
#include <QString>
#include <tl/expected.hpp>
#include <vector>

// The idle search connections of one database, handed out and taken back by the
// searches of any thread; a few are kept open for the next ones.
class SearchConnectionPool
{
public:
    using Connection = std::unique_ptr<SearchConnection>;

    explicit SearchConnectionPool(QString databasePath);
    ~SearchConnectionPool();

    tl::expected<Connection, SearchError> acquire();
    // Ends what the search left open (its deadline, a transaction) before keeping it.
    void release(Connection connection);

private:
    QString m_path;
    std::mutex m_mutex;
    std::vector<Connection> m_idle;
};
