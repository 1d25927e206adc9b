/*
 * Answers a search from its SQL text to JSON. The text is translated, waits at the gate for its
 * turn and is compiled on a pooled connection; then the vector ranking, the general two-step run
 * and the plain run are tried in that order, the first two passing the query on when they do not
 * suit it. The connection and the place at the gate are given back when start ends, unless a
 * stream has taken both over. Callers that want the text whole drain that stream.
 */
#include "searchengine.h"

#include "guardedstatement.h"
#include "rowwriter.h"
#include "searchgate.h"
#include "searchsqltranslator.h"
#include "topkplan.h"
#include "topkrun.h"
#include "vectorranking.h"
#include "vectortopkrun.h"

#include <algorithm>
#include <new>
#include <QJsonDocument>
#include <QThread>
#include <sqlite3.h>

SearchEngine::SearchEngine(QString databasePath, RecordDatabase* writes, Limits limits)
    : m_writes(writes)
    , m_limits(limits)
    , m_connections(std::move(databasePath))
    , m_gate(std::make_shared<SearchGate>())
{
    // Without a configured number, 16 cores give 8 threads and 4 cores give 4; a configured 12
    // stays 12.
    int threads = m_limits.scanThreads > 0 ? m_limits.scanThreads : std::min(QThread::idealThreadCount(), 8);
    m_limits.scanThreads = std::max(threads, 1);
    m_scanPool.setMaxThreadCount(m_limits.scanThreads);
    m_vectorPool.setMaxThreadCount(std::max(QThread::idealThreadCount(), 1));
}

SearchEngine::~SearchEngine()
{
    // Tasks still running are waited for here, while the engine's members are all intact.
    m_scanPool.waitForDone();
    m_vectorPool.waitForDone();
}

void SearchEngine::runWithoutSearches(const std::function<void()>& work)
{
    m_gate->runWithoutSearches(work);
}

tl::expected<QJsonArray, SearchError> SearchEngine::run(const QString& sql,
                                                        SearchConnection::Clock::time_point arrived)
{
    auto text = runToJson(sql, arrived);
    if (!text)
        return tl::unexpected(text.error());
    return QJsonDocument::fromJson(*text).array();
}

tl::expected<QByteArray, SearchError> SearchEngine::runToJson(const QString& sql,
                                                              SearchConnection::Clock::time_point arrived)
{
    auto answer = start(sql, arrived);
    if (!answer)
        return tl::unexpected(answer.error());
    if (!answer->stream)
        return std::move(answer->rows);
    QByteArray rows;
    try {
        // Each piece is appended to the same array. The loop ends on failure as well as on
        // completion, so the error has to be asked for afterwards.
        while (answer->stream->next(rows)) {
        }
    } catch (const std::bad_alloc&) {
        return tl::unexpected(SearchError::outOfMemory());
    }
    if (answer->stream->error())
        return tl::unexpected(*answer->stream->error());
    return rows;
}

tl::expected<SearchEngine::Answer, SearchError>
SearchEngine::start(const QString& sql, SearchConnection::Clock::time_point arrived)
{
    // Time spent waiting counts: with a limit of 10 seconds and 4 spent at the gate, 6 are left
    // for the query.
    const auto deadline = arrived + m_limits.timeLimit;
    // Translated before the gate, so that a text that cannot be translated takes no place among
    // the searches.
    const auto translated = translateSearchSql(sql);
    if (!translated)
        return tl::unexpected(SearchError{SearchError::Kind::invalid, translated.error()});
    if (!m_gate->enter(deadline))
        return tl::unexpected(SearchError::timeLimitPassed(m_limits.timeLimit));
    // The place among the running searches is given back here, unless a stream took it.
    struct Leave
    {
        std::shared_ptr<SearchGate> gate;
        ~Leave()
        {
            if (gate)
                gate->leave();
        }
    } leave{m_gate};
    auto acquired = m_connections.acquire();
    if (!acquired)
        return tl::unexpected(acquired.error());
    Connection c = std::move(*acquired);
    auto expired = std::make_shared<std::atomic_bool>(false);
    c->setDeadline(deadline, expired);
    // A search that waited past its limit is not begun.
    if (c->pastDeadline()) {
        // The error is made before release, which clears the connection's deadline and refusal.
        const SearchError late = SearchError::ofStep(m_limits, *c, expired);
        m_connections.release(std::move(c));
        return tl::unexpected(late);
    }

    // As a lambda, its early returns all lead to the release below, and its statement is destroyed
    // before the connection goes back to the pool.
    auto attempt = [&]() -> tl::expected<Answer, SearchError> {
        using Whole = std::optional<tl::expected<QByteArray, SearchError>>;
        const auto whole = [](Whole& answered) -> tl::expected<Answer, SearchError> {
            if (!*answered)
                return tl::unexpected(answered->error());
            return Answer{std::move(**answered), nullptr};
        };
        // Compiled even when a plan then runs in its place, so the query has passed the guards and
        // its column count is known.
        auto prepared = prepareGuardedStatement(*c, translated->toUtf8());
        if (!prepared)
            return tl::unexpected(prepared.error());
        Statement stmt = std::move(*prepared);

        // The top-n plans answer few rows: they are made whole.
        if (m_limits.twoStep) {
            if (const auto plan = planTopK(*translated)) {
                const int columns = sqlite3_column_count(stmt.get());
                if (const auto ranking = vectorRanking(plan->key)) {
                    VectorTopKRun vectorRun(m_vectorPool, m_writes, m_limits);
                    // An empty result means that this run does not take the query and the next way
                    // is tried. A filled one is final, whether it holds rows or an error.
                    if (auto answered = vectorRun.run(*c, columns, *plan, *ranking, expired)) {
                        if (*answered) {
                            // A vector run counts as a two-step run too; one that ends in an error
                            // is not counted.
                            ++m_twoStepRuns;
                            ++m_vectorRuns;
                            if (vectorRun.filteredFirst())
                                ++m_filterFirstRuns;
                        }
                        return whole(answered);
                    }
                }
                // Reached both when the key has no vector ranking and when the vector run passed
                // the query on.
                if (auto answered = TopKRun(m_connections, m_scanPool, m_writes, m_limits)
                                        .run(*c, columns, *plan, expired, deadline)) {
                    if (*answered)
                        ++m_twoStepRuns;
                    return whole(answered);
                }
            }
        }
        return runPlain(c, stmt, expired, deadline);
    };
    tl::expected<Answer, SearchError> result;
    // Caught here so that the connection still goes back to the pool.
    try {
        result = attempt();
    } catch (const std::bad_alloc&) {
        // Memory ran out before the budget did: the caller gets an answer all the same.
        result = tl::unexpected(SearchError::outOfMemory());
    }
    // The stream now holds the place at the gate; leaving here as well would give it back twice.
    if (result && result->stream)
        leave.gate.reset();
    m_connections.release(std::move(c));
    return result;
}

// Reads the answer once to measure it, so that the row and size limits are settled before anything
// is sent. If 1 MB may be held whole and 100 MB sent, an answer of 5 MB is counted first and then
// read again by the stream, while one of 200 MB is refused during the count. The connection and
// the statement come by reference because a stream takes them over.
tl::expected<SearchEngine::Answer, SearchError>
SearchEngine::runPlain(Connection& c, Statement& stmt, const std::shared_ptr<std::atomic_bool>& expired,
                       SearchConnection::Clock::time_point deadline)
{
    // One snapshot for both readings of a long answer, so that a write committed in
    // between changes neither; release() ends it.
    c->execTrusted("BEGIN");
    RowWriter rows(stmt.get(), *c, m_limits.maxRows, m_limits.maxReplyBytes);
    bool counting = false;
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        if (const auto outcome = rows.append(stmt.get()); outcome != RowWriter::Outcome::ok)
            return tl::unexpected(RowWriter::error(outcome, m_limits, *c, expired));
        // Looked at after a whole row, so the text held can exceed the limit by that row before it
        // is dropped.
        if (!counting && rows.size() > m_limits.maxWholeReplyBytes) {
            counting = true;
            rows.countOnly();
        }
    }
    // The loop also ends when the deadline interrupts a step or a step fails.
    if (rc != SQLITE_DONE)
        return tl::unexpected(SearchError::ofStep(m_limits, *c, expired));
    if (!counting)
        return Answer{rows.take(), nullptr};

    // Within the budget: the rows are read again from the start as they are sent.
    sqlite3_reset(stmt.get());
    // The state and the stream are made while the statement and connection still belong to the
    // caller, so running out of memory here leaves both to the usual cleanup.
    auto state = std::make_shared<SearchStream::State>();
    state->expired = expired;
    state->deadline = deadline;
    state->limits = m_limits;
    auto stream = std::make_unique<SearchStream>(state);
    m_gate->track(state);
    // Nothing fails from here on: the stream holds the statement, the connection and
    // the place among the searches.
    {
        // The gate already knows the state, so another thread may reach it while it is being
        // filled.
        std::lock_guard lock(state->mutex);
        state->stmt = std::move(stmt);
        state->connection = std::move(c);
        state->gate = m_gate;
    }
    // A checkpoint waiting for the searches to end now has a deadline to wait for.
    m_gate->notify();
    return Answer{{}, std::move(stream)};
}
