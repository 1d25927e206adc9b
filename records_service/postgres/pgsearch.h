#pragma once

#include "pgconnection.h"
#include "pgconnectionpool.h"
#include "search/recordsearch.h"
#include "search/searchconnectionpool.h"
#include "search/searchlimits.h"

#include <memory>
#include <QTemporaryDir>

class PgRecordStore;

// The searches of a service whose résumés are on PostgreSQL. Each is first compiled
// under the guards of the SQLite searches, on an empty database of the same shape, so
// that what is refused, what does not compile and the columns' names are the same on
// both; then run, in PostgreSQL's words (toPostgresSearch), on the search role in a
// read-only transaction under the time limit, its session discarded afterwards.
class PgSearch : public RecordSearch
{
public:
    static tl::expected<std::unique_ptr<PgSearch>, QString> open(PgRecordStore& store, SearchLimits limits);
    ~PgSearch() override;

    tl::expected<Answer, SearchError> start(const QString& sql,
                                            SearchConnection::Clock::time_point arrived) override;

private:
    PgSearch(PgRecordStore& store, SearchLimits limits);
    tl::expected<std::unique_ptr<PgConnection>, QString> take();
    void giveBack(std::unique_ptr<PgConnection> connection);

    PgRecordStore& m_store;
    SearchLimits m_limits;
    QByteArray m_primaryAttrs;
    QTemporaryDir m_shapeFolder;
    std::unique_ptr<SearchConnectionPool> m_shapes;
    PgConnectionPool m_pool;
};
