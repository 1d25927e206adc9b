#include "pgsearch.h"

#include "common/console.h"
#include "pgrecordstore.h"
#include "pgrowwriter.h"
#include "pgsearchsql.h"
#include "pgsearchstream.h"
#include "search/guardedstatement.h"
#include "search/searchsqltranslator.h"
#include "storage/recorddatabase.h"

#include <algorithm>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <thread>

PgSearch::PgSearch(PgRecordStore& store, SearchLimits limits)
    : m_store(store)
    , m_limits(limits)
    // The search role's sessions are read-only by its own default: to libpq none of them
    // is "read-write", so the host that takes writes is asked for as the primary.
    , m_primaryAttrs(
          PgConnection::setting(store.address(), "target_session_attrs") == "read-write" ? "primary" : "")
{}

PgSearch::~PgSearch() = default;

tl::expected<std::unique_ptr<PgSearch>, QString> PgSearch::open(PgRecordStore& store, SearchLimits limits,
                                                                QByteArray standbyAddress)
{
    std::unique_ptr<PgSearch> search(new PgSearch(store, limits));
    search->m_standbyAddress = std::move(standbyAddress);
    if (!search->m_shapeFolder.isValid())
        return tl::unexpected(QStringLiteral("cannot make a temporary folder: ") +
                              search->m_shapeFolder.errorString());
    // An empty records file: the schema the guards compile against.
    const QString shape = search->m_shapeFolder.filePath(QStringLiteral("shape.sqlite3"));
    if (auto made = RecordDatabase::open(shape, 0); !made)
        return tl::unexpected(made.error());
    search->m_shapes = std::make_unique<SearchConnectionPool>(shape);
    auto c = search->take();
    if (!c)
        return tl::unexpected(QStringLiteral("the search role cannot connect: ") + c.error());
    search->giveBack(std::move(*c));
    // A standby away at start is not a reason to stop: the primary answers meanwhile.
    if (!search->m_standbyAddress.isEmpty()) {
        auto standby = PgConnection::open(search->m_standbyAddress, store.searchRole());
        if (standby)
            search->m_standbyPool.giveBack(std::move(*standby));
        else
            console::line(QStringLiteral("⚠️ PostgreSQL: the standby for searches cannot be reached; the "
                                         "primary answers them meanwhile (") +
                          standby.error() + QStringLiteral(")"));
    }
    return search;
}

tl::expected<std::unique_ptr<PgConnection>, QString> PgSearch::take()
{
    if (auto idle = m_pool.takeIdle())
        return idle;
    return PgConnection::open(m_store.address(), m_store.searchRole(), m_primaryAttrs);
}

void PgSearch::giveBack(std::unique_ptr<PgConnection> connection)
{
    m_pool.giveBack(std::move(connection));
}

std::unique_ptr<PgConnection> PgSearch::upToDateStandby()
{
    if (m_standbyAddress.isEmpty())
        return nullptr;
    // Every write acknowledged so far, by any instance, ends at or before this point of
    // the primary's log: a standby that has replayed up to it holds them all.
    const auto flushed = m_store.flushedPosition();
    if (!flushed)
        return nullptr;
    std::unique_ptr<PgConnection> c = m_standbyPool.takeIdle();
    if (!c) {
        auto opened = PgConnection::open(m_standbyAddress, m_store.searchRole());
        if (!opened)
            return nullptr;
        c = std::move(*opened);
    }
    // Looked at outside the search's transaction, before its snapshot is taken: the
    // snapshot then comes after the replay of every write up to there.
    const auto give = SearchConnection::Clock::now() + std::chrono::milliseconds(standbyWaitMs);
    for (;;) {
        PgResult caughtUp = c->execParams("SELECT pg_last_wal_replay_lsn() >= $1::pg_lsn", {*flushed});
        if (!caughtUp.ok())
            return nullptr;
        // NULL: not a standby (a primary, or one promoted since); its log is not the one
        // the position was read from.
        if (caughtUp.isNull(0, 0))
            break;
        if (caughtUp.bytes(0, 0) == "t")
            return c;
        if (SearchConnection::Clock::now() >= give)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    m_standbyPool.giveBack(std::move(c));
    return nullptr;
}

tl::expected<RecordSearch::Answer, SearchError> PgSearch::start(const QString& sql,
                                                                SearchConnection::Clock::time_point arrived)
{
    const auto deadline = arrived + m_limits.timeLimit;
    // The guards, the errors and the names of the columns: as on SQLite.
    QStringList names;
    {
        const auto translated = translateSearchSql(sql);
        if (!translated)
            return tl::unexpected(SearchError{SearchError::Kind::invalid, translated.error()});
        auto acquired = m_shapes->acquire();
        if (!acquired)
            return tl::unexpected(acquired.error());
        auto shape = std::move(*acquired);
        auto stmt = prepareGuardedStatement(*shape, translated->toUtf8());
        if (!stmt) {
            m_shapes->release(std::move(shape));
            return tl::unexpected(stmt.error());
        }
        for (int i = 0; i < sqlite3_column_count(stmt->get()); ++i)
            names.append(QString::fromUtf8(sqlite3_column_name(stmt->get(), i)));
        stmt->reset();
        m_shapes->release(std::move(shape));
    }
    const auto translated = translateSearchSql(sql, SearchDialect::postgres);
    if (!translated)
        return tl::unexpected(SearchError{SearchError::Kind::invalid, translated.error()});
    const auto pg = toPostgresSearch(*translated);
    if (!pg)
        return tl::unexpected(pg.error());
    QList<QByteArray> parameters;
    for (const QByteArray& query : pg->packedQueries) {
        auto [ids, products] = m_store.vectors().dotProducts(query);
        parameters << ids << products;
    }

    const QByteArray text = pg->sql.toUtf8();
    const auto connecting = SearchConnection::Clock::now();
    // Queued past its limit: refused as the SQLite searches refuse it.
    if (connecting >= deadline)
        return tl::unexpected(SearchError::timeLimitPassed(m_limits.timeLimit));
    if (auto standby = upToDateStandby()) {
        auto answer = runOn(std::move(standby), m_standbyPool, names, text, parameters, connecting, deadline);
        // A standby lost on the way: nothing was sent yet, the primary answers instead.
        if (answer || answer.error().kind != SearchError::Kind::unavailable)
            return answer;
    }
    auto c = take();
    if (!c)
        return tl::unexpected(SearchError{SearchError::Kind::unavailable, c.error()});
    return runOn(std::move(*c), m_pool, names, text, parameters, connecting, deadline);
}

tl::expected<RecordSearch::Answer, SearchError>
PgSearch::runOn(std::unique_ptr<PgConnection> c, PgConnectionPool& pool, const QStringList& names,
                const QByteArray& text, const QList<QByteArray>& parameters,
                SearchConnection::Clock::time_point connecting, SearchConnection::Clock::time_point deadline)
{
    const auto now = SearchConnection::Clock::now();
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    if (remaining.count() <= 0) {
        // The time went in reaching a server (one lost without a word, a failover): the
        // query never ran, so it is not refused as too slow but to be tried again.
        if (now - connecting >= slowConnection)
            return tl::unexpected(SearchError{
                SearchError::Kind::unavailable,
                unreachableDatabase() + QStringLiteral(": no server answered within the time limit")});
        return tl::unexpected(SearchError::timeLimitPassed(m_limits.timeLimit));
    }
    PgConnection& conn = *c;
    const QByteArray begin =
        "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY; SET LOCAL statement_timeout = " +
        QByteArray::number(qint64(remaining.count()));
    if (PgResult begun = conn.exec(begin.constData()); !begun.ok())
        return tl::unexpected(
            SearchError{begun.connectionLost() ? SearchError::Kind::unavailable : SearchError::Kind::internal,
                        begun.errorMessage()});

    if (!PgSearchStream::send(conn, text, parameters))
        return tl::unexpected(SearchError{SearchError::Kind::internal, conn.errorMessage()});
    PgRowWriter rows(names, m_limits);
    QByteArray out = "[";
    bool counting = false;
    std::optional<SearchError> failed;
    while (PgResult row{PQgetResult(conn.handle())}) {
        const ExecStatusType status = PQresultStatus(row.get());
        if (status == PGRES_TUPLES_OK)
            continue;
        if (status != PGRES_SINGLE_TUPLE) {
            failed = PgSearchStream::errorOf(conn, row, m_limits);
            continue;
        }
        failed = rows.append(row, out);
        // Past a limit the rest is not read.
        if (failed) {
            PgSearchStream::cancel(conn);
            break;
        }
        // A long answer is only counted to its end, then read again as it is sent.
        if (counting || rows.size(out) > m_limits.maxWholeReplyBytes) {
            counting = true;
            rows.handedOut(out.size());
            out.clear();
        }
    }
    if (failed || !counting) {
        conn.exec("ROLLBACK");
        // Nothing of one search's session reaches the next.
        conn.exec("DISCARD ALL");
        pool.giveBack(std::move(c));
        if (failed)
            return tl::unexpected(*failed);
        out += ']';
        return Answer{out, nullptr};
    }
    return Answer{{},
                  std::make_unique<PgSearchStream>(std::move(c), text, parameters,
                                                   PgRowWriter(names, m_limits), deadline, m_limits)};
}
