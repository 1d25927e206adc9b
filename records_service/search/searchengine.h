#pragma once

#include "searchconnection.h"
#include "topkplan.h"
#include "vectorranking.h"

#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <QJsonArray>
#include <QString>
#include <QThreadPool>
#include <tl/expected.hpp>
#include <vector>

class RecordDatabase;
struct sqlite3_stmt;

struct SearchError
{
    enum class Kind
    {
        refused,     // not a single read of curriculums
        invalid,     // does not translate, prepare or run
        timeLimit,   // ran past the time limit
        tooManyRows, // more rows than a reply may carry
        tooLarge,    // a reply larger than its budget
        internal,    // the service's own trouble
    };
    Kind kind = Kind::invalid;
    QString message;
};

// Runs the SQL that clients send, in the search dialect, against the résumés: one
// read-only statement on `curriculums` under a time limit, answered as rows of
// selected columns by name, within a budget of reply bytes. Rows whose `score` is NULL (no vector to compare)
// are left out. Safe to call from several threads at once.
class SearchEngine
{
public:
    struct Limits
    {
        std::chrono::milliseconds timeLimit{5000};
        // Rows are not counted by default: the byte budget is the cap, far beyond the
        // answer of any team's table (a structured search over 100,000 résumés that
        // matches 30% of them takes under 100 MB).
        int maxRows = std::numeric_limits<int>::max();
        // The JSON text of the rows; each blob byte is a number, so big blobs reach it fast.
        qint64 maxReplyBytes = 128 * 1024 * 1024;
        // Answers up to this size are made whole. A longer one is only counted to its end
        // (so that the budget refuses it before anything is sent), then read again from the
        // same snapshot and handed out piece by piece: the memory stays flat however long.
        qint64 maxWholeReplyBytes = 4 * 1024 * 1024;
        // Top-n searches over at least this many rows are ranked in parallel.
        qint64 parallelMinRows = 4096;
        qint64 rowsPerPartition = 2048;
        int scanThreads = 0; // 0: one per processor, at most 8
        bool twoStep = true; // answer top-n searches in two steps (see TopKPlan)
    };

    // `writes`, when given, is the database the searches read: its commit sequence lets
    // the connections of one parallel search see the same committed state without
    // waiting for a write, and its vectors in memory rank the semantic searches.
    SearchEngine(QString databasePath, RecordDatabase* writes, Limits limits);
    ~SearchEngine();

    const Limits& limits() const { return m_limits; }

    // The rows of a long answer, as JSON text read piece by piece from the search's own
    // snapshot. It holds a connection, that snapshot and a place among the running
    // searches (see runWithoutSearches) until it ends, fails or is closed; its time limit
    // keeps running, so a caller that takes too long gets the time-limit error. It may
    // outlive the engine.
    class Stream
    {
    public:
        ~Stream();
        Stream(const Stream&) = delete;
        Stream& operator=(const Stream&) = delete;
        // Appends the next piece of the array (about half a megabyte) to `out`; false once
        // the array is complete or the stream failed (error() then says why). Called from
        // one thread at a time.
        bool next(QByteArray& out);
        const std::optional<SearchError>& error() const { return m_error; }
        // True once the time limit has passed before the end: the stream then lets go of
        // what it holds, with the time-limit error. For a caller waiting on a slow reader.
        bool expired();
        // Lets go of the connection, the snapshot and the place among the searches.
        void close();

    private:
        friend class SearchEngine;
        struct State;
        explicit Stream(std::shared_ptr<State> state);
        std::shared_ptr<State> m_state;
        std::optional<SearchError> m_error;
    };

    // An answer: the rows' JSON text whole, or for a long one the stream of it.
    struct Answer
    {
        QByteArray rows;
        std::unique_ptr<Stream> stream;
    };

    // The time limit counts from `arrived`, when the request reached the service, so
    // that nothing done for it (decoding, translating, waiting) escapes the limit. Every
    // refusal (budget, rows, time, errors) comes here, before any row is handed out.
    tl::expected<Answer, SearchError>
    start(const QString& sql, SearchConnection::Clock::time_point arrived = SearchConnection::Clock::now());
    // The rows' JSON text whole, however long.
    tl::expected<QByteArray, SearchError>
    runToJson(const QString& sql,
              SearchConnection::Clock::time_point arrived = SearchConnection::Clock::now());
    // The same rows as JSON values.
    tl::expected<QJsonArray, SearchError>
    run(const QString& sql, SearchConnection::Clock::time_point arrived = SearchConnection::Clock::now());
    // Runs `work` while no search holds a snapshot: waits for those running (each ends
    // within its limit; a stream still open at its limit is closed) and holds new ones
    // back meanwhile. For the checkpoint that restarts the write-ahead log, which
    // overlapping readers would put off for ever.
    void runWithoutSearches(const std::function<void()>& work);

    // How many searches were answered in two steps; for tests and benchmarks.
    int twoStepRuns() const { return m_twoStepRuns.load(); }
    // How many of those were ranked from the vectors in memory.
    int vectorRuns() const { return m_vectorRuns.load(); }

private:
    using Connection = std::unique_ptr<SearchConnection>;
    struct StatementDeleter
    {
        void operator()(sqlite3_stmt* s) const;
    };
    using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;
    struct Candidate;
    struct Gate;

    tl::expected<Connection, SearchError> acquire();
    void release(Connection connection);
    tl::expected<Answer, SearchError> runPlain(Connection& c, Statement& stmt,
                                               const std::shared_ptr<std::atomic_bool>& expired,
                                               SearchConnection::Clock::time_point deadline);
    std::optional<tl::expected<QByteArray, SearchError>>
    runTwoStep(SearchConnection& c0, int columns, const TopKPlan& plan,
               const std::shared_ptr<std::atomic_bool>& expired,
               SearchConnection::Clock::time_point deadline);
    std::optional<tl::expected<QByteArray, SearchError>>
    runVectorRanked(SearchConnection& c0, int columns, const TopKPlan& plan, const VectorRanking& ranking,
                    const std::shared_ptr<std::atomic_bool>& expired);
    std::optional<tl::expected<QByteArray, SearchError>>
    fetchRows(SearchConnection& c0, int columns, const TopKPlan& plan, const std::vector<qint64>& rowids,
              const std::shared_ptr<std::atomic_bool>& expired);
    SearchError stepError(SearchConnection& c, const std::shared_ptr<std::atomic_bool>& expired) const;
    SearchError rowError(int outcome, SearchConnection& c,
                         const std::shared_ptr<std::atomic_bool>& expired) const;

    QString m_path;
    RecordDatabase* m_writes;
    Limits m_limits;
    QThreadPool m_scanPool;
    QThreadPool m_vectorPool; // one thread per processor: the ranking is bound by memory
    std::mutex m_poolMutex;
    std::vector<Connection> m_idle;
    std::atomic_int m_twoStepRuns{0};
    std::atomic_int m_vectorRuns{0};
    // Shared with the streams, which may outlive the engine.
    std::shared_ptr<Gate> m_gate;
};
