#include "pgsearch.h"

#include "common/console.h"
#include "pgrecordstore.h"
#include "pgrowwriter.h"
#include "pgsearchsql.h"
#include "pgsearchstream.h"
#include "search/guardedstatement.h"
#include "search/searchsqltranslator.h"
#include "search/topkplan.h"
#include "search/vectorranking.h"
#include "storage/recorddatabase.h"
#include "storage/vectorblob.h"

#include <algorithm>
#include <libpq-fe.h>
#include <limits>
#include <queue>
#include <sqlite3.h>
#include <thread>
#include <unordered_map>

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
    // A semantic top n is ranked in memory first: only the best rows' products go to the
    // server (see rankedCandidates), not every row's.
    Ranked ranked;
    ranked.plan = planTopK(sql);
    if (ranked.plan && ranked.plan->descending && pg->packedQueries.size() == 1 && !pg->onlyGiven.isEmpty())
        ranked.ranking = vectorRanking(ranked.plan->key);
    if (ranked.ranking && vectorblob::pack(ranked.ranking->query) != pg->packedQueries.first())
        ranked.ranking.reset();
    // Without conditions the best rows are all it needs: those the float pass cannot
    // rule out. With them, every row's product, for the rows that meet them.
    if (ranked.ranking && ranked.plan->condition.isEmpty())
        ranked.products = m_store.vectors()
                              .best(ranked.ranking->query, std::size_t(ranked.plan->limit), m_vectorPool)
                              .products;
    else if (ranked.ranking)
        ranked.products = m_store.vectors().products(pg->packedQueries.first(), m_vectorPool);

    const auto connecting = SearchConnection::Clock::now();
    // Queued past its limit: refused as the SQLite searches refuse it.
    if (connecting >= deadline)
        return tl::unexpected(SearchError::timeLimitPassed(m_limits.timeLimit));
    if (auto standby = upToDateStandby()) {
        auto answer = runOn(std::move(standby), m_standbyPool, names, *pg, ranked, connecting, deadline);
        // A standby lost on the way: nothing was sent yet, the primary answers instead.
        if (answer || answer.error().kind != SearchError::Kind::unavailable)
            return answer;
    }
    auto c = take();
    if (!c)
        return tl::unexpected(SearchError{SearchError::Kind::unavailable, c.error()});
    return runOn(std::move(*c), m_pool, names, *pg, ranked, connecting, deadline);
}

tl::expected<RecordSearch::Answer, SearchError>
PgSearch::runOn(std::unique_ptr<PgConnection> c, PgConnectionPool& pool, const QStringList& names,
                const PgSearchSql& pg, const Ranked& ranked, SearchConnection::Clock::time_point connecting,
                SearchConnection::Clock::time_point deadline)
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

    const auto finish = [&](std::optional<SearchError> failed) -> tl::expected<Answer, SearchError> {
        conn.exec("ROLLBACK");
        // Nothing of one search's session reaches the next.
        conn.exec("DISCARD ALL");
        pool.giveBack(std::move(c));
        return tl::unexpected(*failed);
    };

    QByteArray text = pg.sql.toUtf8();
    QList<QByteArray> parameters;
    std::optional<Rows> rows;
    if (ranked.ranking) {
        const TopKPlan* plan = &*ranked.plan;
        const VectorRanking* ranking = &*ranked.ranking;
        const std::vector<PgVectors::Product>& products = ranked.products;
        // Rank first: the best rows by their products, enough for the answer when many
        // rows meet the conditions; with conditions, a second try with more of them.
        const std::size_t want = std::size_t(plan->limit) * (plan->condition.isEmpty() ? 1 : 4);
        const QByteArray onlyGiven = pg.onlyGiven.toUtf8();
        // The best n of the given rows are the answer when there are n of them (the
        // others rank below them all).
        const auto tryGiven = [&](const QList<QByteArray>& given) {
            rows = runRows(conn, onlyGiven, given, names);
            if (!rows->failed && rows->count < plan->limit)
                rows.reset();
            else {
                text = onlyGiven;
                parameters = given;
            }
        };
        for (const std::size_t more : {want, plan->condition.isEmpty() ? 0 : want * 20}) {
            if (rows || more == 0)
                break;
            if (auto candidates = rankedCandidates(products, more, *plan, *ranking))
                tryGiven({candidates->first, candidates->second});
        }
        // Filter first: the rows that meet the conditions, by the server, then the best
        // of those ranked as above; when that cannot tell, every one of them, those
        // without a vector after the others.
        if (!rows && !plan->condition.isEmpty()) {
            std::unordered_set<qint64> matching;
            if (auto matched = matchingIds(conn, plan->condition, matching); !matched)
                return finish(matched.error());
            else if (*matched) {
                std::vector<PgVectors::Product> met;
                for (const PgVectors::Product& p : products) {
                    if (matching.contains(p.id))
                        met.push_back(p);
                }
                if (auto candidates = rankedCandidates(met, std::size_t(plan->limit), *plan, *ranking))
                    tryGiven({candidates->first, candidates->second});
                if (!rows) {
                    std::unordered_map<qint64, double> known;
                    for (const PgVectors::Product& p : met)
                        known.emplace(p.id, p.product);
                    QByteArray ids = "{";
                    QByteArray values = "{";
                    for (const qint64 id : matching) {
                        if (ids.size() > 1) {
                            ids += ',';
                            values += ',';
                        }
                        ids += QByteArray::number(id);
                        const auto product = known.find(id);
                        values += product == known.end() ? QByteArray("NULL")
                                                         : QByteArray::number(product->second, 'g', 17);
                    }
                    ids += '}';
                    values += '}';
                    text = onlyGiven;
                    parameters = {ids, values};
                }
            }
        }
        if (rows && rows->failed)
            return finish(rows->failed);
    }
    if (!rows && parameters.isEmpty()) {
        for (const QByteArray& query : pg.packedQueries) {
            auto [ids, products] = m_store.vectors().dotProducts(query);
            parameters << ids << products;
        }
    }
    if (!rows)
        rows = runRows(conn, text, parameters, names);
    if (rows->failed || !rows->counting) {
        if (rows->failed)
            return finish(rows->failed);
        conn.exec("ROLLBACK");
        conn.exec("DISCARD ALL");
        pool.giveBack(std::move(c));
        rows->out += ']';
        return Answer{rows->out, nullptr};
    }
    return Answer{{},
                  std::make_unique<PgSearchStream>(std::move(c), text, parameters,
                                                   PgRowWriter(names, m_limits), deadline, m_limits)};
}

PgSearch::Rows PgSearch::runRows(PgConnection& conn, const QByteArray& text,
                                 const QList<QByteArray>& parameters, const QStringList& names)
{
    Rows r;
    if (!PgSearchStream::send(conn, text, parameters)) {
        r.failed = SearchError{SearchError::Kind::internal, conn.errorMessage()};
        return r;
    }
    PgRowWriter writer(names, m_limits);
    r.out = "[";
    while (PgResult row{PQgetResult(conn.handle())}) {
        const ExecStatusType status = PQresultStatus(row.get());
        if (status == PGRES_TUPLES_OK)
            continue;
        if (status != PGRES_SINGLE_TUPLE) {
            r.failed = PgSearchStream::errorOf(conn, row, m_limits);
            continue;
        }
        ++r.count;
        r.failed = writer.append(row, r.out);
        // Past a limit the rest is not read.
        if (r.failed) {
            PgSearchStream::cancel(conn);
            break;
        }
        // A long answer is only counted to its end, then read again as it is sent.
        if (r.counting || writer.size(r.out) > m_limits.maxWholeReplyBytes) {
            r.counting = true;
            writer.handedOut(r.out.size());
            r.out.clear();
        }
    }
    return r;
}

std::optional<std::pair<QByteArray, QByteArray>>
PgSearch::rankedCandidates(const std::vector<PgVectors::Product>& products, std::size_t want,
                           const TopKPlan& plan, const VectorRanking& ranking)
{
    // Rows outside the candidates must all rank below them: then the server's best n
    // among the candidates are the best n of all. Their keys are compared as the search
    // computes them (clamped, rounded), from the products, on the compiling database.
    if (want >= products.size())
        return std::nullopt;
    // The `want`-th best product, in one pass: most rows fall below the least of the
    // best so far at the first comparison.
    std::priority_queue<double, std::vector<double>, std::greater<>> best;
    for (const PgVectors::Product& p : products) {
        if (best.size() < want)
            best.push(p.product);
        else if (p.product > best.top()) {
            best.pop();
            best.push(p.product);
        }
    }
    const qsizetype at = plan.key.indexOf(ranking.product);
    if (at < 0)
        return std::nullopt;
    const auto keyOf = [&](double product) -> std::optional<double> {
        const QString sql = QStringLiteral("SELECT ") + plan.key.left(at) + QLatin1Char('(') +
                            QString::number(product, 'g', 17) + QLatin1Char(')') +
                            plan.key.mid(at + ranking.product.size());
        const auto translated = translateSearchSql(sql);
        if (!translated)
            return std::nullopt;
        auto acquired = m_shapes->acquire();
        if (!acquired)
            return std::nullopt;
        std::optional<double> key;
        if (auto stmt = prepareGuardedStatement(**acquired, translated->toUtf8());
            stmt && sqlite3_step(stmt->get()) == SQLITE_ROW &&
            sqlite3_column_type(stmt->get(), 0) != SQLITE_NULL)
            key = sqlite3_column_double(stmt->get(), 0);
        m_shapes->release(std::move(*acquired));
        return key;
    };
    // The candidates: every row at least as good as the `want`-th, then on past rows
    // whose key ties with the last one taken.
    double cut = best.top();
    for (int widened = 0; widened < 4; ++widened) {
        double below = -std::numeric_limits<double>::infinity();
        bool anyBelow = false;
        for (const PgVectors::Product& p : products) {
            if (p.product < cut && p.product > below) {
                below = p.product;
                anyBelow = true;
            }
        }
        if (!anyBelow)
            return std::nullopt;
        const auto cutKey = keyOf(cut);
        const auto belowKey = keyOf(below);
        if (!cutKey || !belowKey)
            return std::nullopt;
        if (*belowKey < *cutKey) {
            QByteArray ids = "{";
            QByteArray values = "{";
            for (const PgVectors::Product& p : products) {
                if (p.product < cut)
                    continue;
                if (ids.size() > 1) {
                    ids += ',';
                    values += ',';
                }
                ids += QByteArray::number(p.id);
                values += QByteArray::number(p.product, 'g', 17);
            }
            ids += '}';
            values += '}';
            return std::pair{ids, values};
        }
        cut = below;
    }
    return std::nullopt;
}

tl::expected<bool, SearchError> PgSearch::matchingIds(PgConnection& conn, const QString& condition,
                                                      std::unordered_set<qint64>& ids)
{
    const QString sql = QStringLiteral("select id from curriculums where ") + condition;
    const auto translated = translateSearchSql(sql, SearchDialect::postgres);
    if (!translated)
        return false;
    const auto pg = toPostgresSearch(*translated);
    if (!pg || !pg->packedQueries.isEmpty())
        return false;
    PgResult r = conn.execParams(pg->sql.toUtf8().constData(), {});
    if (!r.ok())
        return tl::unexpected(
            SearchError{r.connectionLost() ? SearchError::Kind::unavailable : SearchError::Kind::internal,
                        r.errorMessage()});
    for (int i = 0; i < r.rows(); ++i)
        ids.insert(r.integer(i, 0));
    return true;
}
