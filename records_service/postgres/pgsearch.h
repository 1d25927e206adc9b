#pragma once

#include "pgconnection.h"
#include "pgconnectionpool.h"
#include "pgsearchsql.h"
#include "pgvectors.h"
#include "search/recordsearch.h"
#include "search/searchconnectionpool.h"
#include "search/searchlimits.h"
#include "search/topkplan.h"
#include "search/vectorranking.h"

#include <memory>
#include <optional>
#include <QStringList>
#include <QTemporaryDir>
#include <QThreadPool>
#include <unordered_set>

class PgRecordStore;

// The searches of a service whose résumés are on PostgreSQL. Each is first compiled
// under the guards of the SQLite searches, on an empty database of the same shape, so
// that what is refused, what does not compile and the columns' names are the same on
// both; then run, in PostgreSQL's words (toPostgresSearch), on the search role in a
// read-only transaction under the time limit, its session discarded afterwards.
class PgSearch : public RecordSearch
{
public:
    // How long a search waits for the standby to replay the primary's latest writes
    // before the primary answers it instead.
    static constexpr int standbyWaitMs = 50;
    // Reaching a server that took this long is the server's fault when the search's
    // time runs out on the way.
    static constexpr std::chrono::milliseconds slowConnection{1000};

    // `standbyAddress`, when given, is where the searches go: a hot standby (or several,
    // as libpq picks among them) that has replayed every write acknowledged before the
    // search came; the primary answers the others, and every one when no standby can be
    // reached.
    static tl::expected<std::unique_ptr<PgSearch>, QString> open(PgRecordStore& store, SearchLimits limits,
                                                                 QByteArray standbyAddress = {});
    ~PgSearch() override;

    tl::expected<Answer, SearchError> start(const QString& sql,
                                            SearchConnection::Clock::time_point arrived) override;

private:
    PgSearch(PgRecordStore& store, SearchLimits limits);
    tl::expected<std::unique_ptr<PgConnection>, QString> take();
    void giveBack(std::unique_ptr<PgConnection> connection);
    // A connection to the standby when it holds every write acknowledged so far.
    std::unique_ptr<PgConnection> upToDateStandby();
    // A semantic top n's plan, ranking and the products it needs, when the search is one:
    // without conditions, those of the rows that may rank best and every row above them.
    struct Ranked
    {
        std::optional<TopKPlan> plan;
        std::optional<VectorRanking> ranking;
        std::vector<PgVectors::Product> products;
    };
    tl::expected<Answer, SearchError> runOn(std::unique_ptr<PgConnection> c, PgConnectionPool& pool,
                                            const QStringList& names, const PgSearchSql& pg,
                                            const Ranked& ranked,
                                            SearchConnection::Clock::time_point connecting,
                                            SearchConnection::Clock::time_point deadline);

    // One query's rows as the reply's JSON text (none kept once past the size of a
    // whole reply: `counting`), how many, or why it failed.
    struct Rows
    {
        QByteArray out;
        int count = 0;
        bool counting = false;
        std::optional<SearchError> failed;
    };
    Rows runRows(PgConnection& conn, const QByteArray& text, const QList<QByteArray>& parameters,
                 const QStringList& names);
    // The ids and products ("{...}" arrays) of the best `want` rows by their products and
    // of every row whose key may tie with theirs; none when that cannot be told apart
    // from the rest or takes every row.
    std::optional<std::pair<QByteArray, QByteArray>>
    rankedCandidates(const std::vector<PgVectors::Product>& products, std::size_t want, const TopKPlan& plan,
                     const VectorRanking& ranking);
    // The ids of the rows that meet `condition` (the search's own WHERE), read in the
    // search's transaction; false when it cannot be asked alone.
    tl::expected<bool, SearchError> matchingIds(PgConnection& conn, const QString& condition,
                                                std::unordered_set<qint64>& ids);

    PgRecordStore& m_store;
    SearchLimits m_limits;
    QByteArray m_primaryAttrs;
    QTemporaryDir m_shapeFolder;
    std::unique_ptr<SearchConnectionPool> m_shapes;
    PgConnectionPool m_pool;
    QByteArray m_standbyAddress;
    PgConnectionPool m_standbyPool;
    // For the products of the vectors in memory; its threads never wait on anything.
    QThreadPool m_vectorPool;
};
