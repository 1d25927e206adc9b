/*
 * Answers a top-n search by ranking row ids on their keys, in parallel over ranges of ids, and
 * then reading the selected columns of the winners alone. run opens a read transaction on each
 * connection, lets each rank one range into a list of its own, merges the lists and hands the ids
 * to fetchRows on the first connection. The transactions stay open until both steps are over, so
 * both see the same rows. An empty optional means that the search cannot be answered this way,
 * which is different from an error.
 */
#include "topkrun.h"

#include "rowwriter.h"
#include "storage/recorddatabase.h"

#include <algorithm>
#include <QFuture>
#include <QList>
#include <QtConcurrent>
#include <sqlite3.h>

namespace {

// A ranked row; `key` counts only when `isNull` is false.
struct Candidate
{
    qint64 rowid = 0;
    bool isNull = true;
    double key = 0;
};

} // namespace

TopKRun::TopKRun(SearchConnectionPool& pool, QThreadPool& scanPool, const RecordDatabase* writes,
                 const SearchLimits& limits)
    : m_pool(pool)
    , m_scanPool(scanPool)
    , m_writes(writes)
    , m_limits(limits)
{}

// `c0` must come with its deadline already set and no transaction open, as only the extra
// connections get a deadline here. It stays the caller's and is left with its transaction ended.
TopKRun::Answer TopKRun::run(SearchConnection& c0, int columns, const TopKPlan& plan,
                             const std::shared_ptr<std::atomic_bool>& expired,
                             SearchConnection::Clock::time_point deadline)
{
    using Result = tl::expected<QByteArray, SearchError>;
    std::vector<SearchConnectionPool::Connection> extra;
    std::vector<SearchConnection*> conns{&c0};
    std::vector<SqliteStatement> rank;
    std::optional<SqliteStatement> fetch;
    // Called on each way out once the transactions are open. Statements go before COMMIT, since an
    // unfinished one would keep its snapshot open, and only the extra connections go back to the
    // pool.
    auto finish = [&]() {
        rank.clear();
        fetch.reset();
        for (SearchConnection* c : conns)
            c->execTrusted("COMMIT");
        for (SearchConnectionPool::Connection& c : extra)
            m_pool.release(std::move(c));
    };

    // The id range, and as many connections as the range deserves, all reading the
    // same committed state.
    qint64 lo = 0;
    // An empty table leaves `hi` below `lo`, as min and max are then NULL.
    qint64 hi = -1;
    {
        // No write is waited for: when one commits while the connections begin, they
        // may see different states, and the search keeps only the first connection.
        const std::uint64_t before = m_writes ? m_writes->commitSequence() : 0;
        // BEGIN alone takes no snapshot; the first read does. That is why the extra connections
        // each run a small SELECT, and why all of these reads must lie between the two looks at
        // the commit sequence.
        c0.execTrusted("BEGIN");
        c0.setTrusted(true);
        auto bounds =
            c0.connection().prepare(QStringLiteral("SELECT min(rowid), max(rowid) FROM curriculums"));
        if (bounds && bounds->step() == SQLITE_ROW && bounds->columnType(0) != SQLITE_NULL) {
            lo = bounds->columnInt64(0);
            hi = bounds->columnInt64(1);
        }
        c0.setTrusted(false);
        const qint64 span = hi - lo + 1;
        // The span counts ids, gaps included. With 2048 rows per partition, a minimum of 4096 and
        // 8 threads, a span of 10,000 gives 4 partitions and one of 3,000 gives 1.
        const int partitions =
            span >= m_limits.parallelMinRows
                ? int(std::clamp<qint64>(span / std::max<qint64>(m_limits.rowsPerPartition, 1), 1,
                                         m_limits.scanThreads))
                : 1;
        // When the pool gives no further connection the search goes on with fewer, as the ranges
        // are cut later by the number actually obtained.
        for (int i = 1; i < partitions; ++i) {
            auto c = m_pool.acquire();
            if (!c)
                break;
            (*c)->setDeadline(deadline, expired);
            (*c)->execTrusted("BEGIN");
            (*c)->execTrusted("SELECT 1 FROM curriculums LIMIT 1");
            conns.push_back(c->get());
            extra.push_back(std::move(*c));
        }
        const std::uint64_t after = m_writes ? m_writes->commitSequence() : 0;
        // A sequence of 6 before and 6 after keeps the extra connections; 6 and then 8, or an odd
        // 7 at the start, drops them. Without a database to ask, both are 0 and they are kept.
        if (before % 2 != 0 || before != after) {
            for (std::size_t i = 1; i < conns.size(); ++i)
                conns[i]->execTrusted("COMMIT");
            conns.resize(1);
            for (SearchConnectionPool::Connection& c : extra)
                m_pool.release(std::move(c));
            extra.clear();
        }
    }
    if (hi < lo) {
        finish();
        return std::nullopt;
    }

    // Step one: the best rows of each id range.
    const QString rankSql = plan.rankSql();
    // A prepared statement belongs to one connection, so each range needs its own.
    for (SearchConnection* c : conns) {
        auto stmt = c->connection().prepare(rankSql);
        if (!stmt) {
            finish();
            return std::nullopt;
        }
        rank.push_back(std::move(*stmt));
    }
    struct Partial
    {
        std::vector<Candidate> candidates;
        bool numeric = true;
        std::optional<SearchError> error;
    };
    const qint64 span = hi - lo + 1;
    const auto parts = qint64(conns.size());
    std::vector<Partial> partials(conns.size());
    auto rankPart = [&](std::size_t i) {
        // Multiplying before dividing makes neighbouring ranges meet without gap or overlap: ids 1
        // to 10 in three parts become 1-3, 4-6 and 7-10.
        const qint64 from = lo + span * qint64(i) / parts;
        const qint64 to = lo + span * qint64(i + 1) / parts - 1;
        SqliteStatement& stmt = rank[i];
        stmt.bind(1, from);
        stmt.bind(2, to);
        Partial& out = partials[i];
        int rc;
        while ((rc = stmt.step()) == SQLITE_ROW) {
            const int type = stmt.columnType(1);
            // The merge compares keys as numbers, which would not give SQLite's order for text or
            // blobs, so one such key ends the whole attempt.
            if (type == SQLITE_TEXT || type == SQLITE_BLOB) {
                out.numeric = false;
                return;
            }
            out.candidates.push_back(
                Candidate{stmt.columnInt64(0), type == SQLITE_NULL, stmt.columnDouble(1)});
        }
        // No lock is needed, as each part touches only its own statement, connection and Partial.
        if (rc != SQLITE_DONE)
            out.error = SearchError::ofStep(m_limits, *conns[i], expired);
    };
    QList<QFuture<void>> running;
    for (std::size_t i = 1; i < conns.size(); ++i)
        running.append(QtConcurrent::run(&m_scanPool, rankPart, i));
    // The calling thread ranks the first range itself instead of idling.
    rankPart(0);
    // All parts must have ended before their lists are read, and before finish destroys the
    // statements they step through.
    for (QFuture<void>& f : running)
        f.waitForFinished();

    std::vector<Candidate> best;
    for (const Partial& p : partials) {
        if (p.error) {
            finish();
            return Result(tl::unexpected(*p.error));
        }
        if (!p.numeric) {
            finish();
            return std::nullopt;
        }
        // A row among the best n of all is also among the best n of its own range, so merging the
        // partial lists loses none.
        best.insert(best.end(), p.candidates.begin(), p.candidates.end());
    }
    // SQLite's order: NULL before every number; ties in id order, as a scan meets them.
    const bool descending = plan.descending;
    std::stable_sort(best.begin(), best.end(), [descending](const Candidate& a, const Candidate& b) {
        // With keys 0.9 for id 7, 0.9 for id 3 and NULL for id 1, descending order gives 3, 7, 1
        // and ascending order 1, 3, 7.
        if (a.isNull != b.isNull)
            return descending ? b.isNull : a.isNull;
        if (a.isNull || a.key == b.key)
            return a.rowid < b.rowid;
        return descending ? a.key > b.key : a.key < b.key;
    });
    if (best.size() > std::size_t(plan.limit))
        best.resize(std::size_t(plan.limit));

    // Step two: the selected columns of those rows, in that order.
    std::vector<qint64> rowids;
    for (const Candidate& candidate : best)
        rowids.push_back(candidate.rowid);
    rank.clear();
    // finish must come after this, because its COMMIT ends the snapshot in which the ids were
    // ranked.
    auto answered = fetchRows(c0, columns, plan, rowids, m_limits, expired);
    finish();
    return answered;
}

// Reads the rows one id at a time, so the answer follows the order of `rowids`. A statement that
// does not prepare, or whose column count differs from `columns`, gives no answer rather than an
// error. `parameter`, when given, is bound as ?2 for each row.
TopKRun::Answer TopKRun::fetchRows(SearchConnection& c0, int columns, const TopKPlan& plan,
                                   const std::vector<qint64>& rowids, const SearchLimits& limits,
                                   const std::shared_ptr<std::atomic_bool>& expired,
                                   const QByteArray* parameter)
{
    using Result = tl::expected<QByteArray, SearchError>;
    auto fetch = c0.connection().prepare(plan.fetchSql());
    if (!fetch || sqlite3_column_count(fetch->handle()) != columns)
        return std::nullopt;
    RowWriter rows(fetch->handle(), c0, limits.maxRows, limits.maxReplyBytes);
    for (const qint64 rowid : rowids) {
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        fetch->reset();
        fetch->bind(1, rowid);
        if (parameter)
            fetch->bind(2, *parameter);
        const int rc = fetch->step();
        // An id that yields no row is passed over; only a failed step ends the answer.
        if (rc == SQLITE_ROW) {
            if (const auto outcome = rows.append(fetch->handle()); outcome != RowWriter::Outcome::ok)
                return Result(tl::unexpected(RowWriter::error(outcome, limits, c0, expired)));
        } else if (rc != SQLITE_DONE) {
            return Result(tl::unexpected(SearchError::ofStep(limits, c0, expired)));
        }
    }
    return Result(rows.take());
}
