#pragma once

#include "searchconnection.h"
#include "topkplan.h"

#include <chrono>
#include <condition_variable>
#include <functional>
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
        int maxRows = 10000;
        // The JSON text of the rows; each blob byte is a number, so big blobs reach it fast.
        qint64 maxReplyBytes = 128 * 1024 * 1024;
        // Top-n searches over at least this many rows are ranked in parallel.
        qint64 parallelMinRows = 4096;
        qint64 rowsPerPartition = 2048;
        int scanThreads = 0; // 0: one per processor, at most 8
        bool twoStep = true; // answer top-n searches in two steps (see TopKPlan)
    };

    // `writes`, when given, is held for an instant so that the connections of one
    // parallel search all see the same committed state.
    SearchEngine(QString databasePath, RecordDatabase* writes, Limits limits);
    ~SearchEngine();

    const Limits& limits() const { return m_limits; }

    // The time limit counts from `arrived`, when the request reached the service, so
    // that nothing done for it (decoding, translating, waiting) escapes the limit.
    tl::expected<QByteArray, SearchError>
    runToJson(const QString& sql,
              SearchConnection::Clock::time_point arrived = SearchConnection::Clock::now());
    // The same rows as JSON values.
    tl::expected<QJsonArray, SearchError>
    run(const QString& sql, SearchConnection::Clock::time_point arrived = SearchConnection::Clock::now());
    // Runs `work` while no search holds a snapshot: waits for those running (each ends
    // within its limit) and holds new ones back meanwhile. For the checkpoint that
    // restarts the write-ahead log, which overlapping readers would put off for ever.
    void runWithoutSearches(const std::function<void()>& work);

    // How many searches were answered in two steps; for tests and benchmarks.
    int twoStepRuns() const { return m_twoStepRuns.load(); }

private:
    using Connection = std::unique_ptr<SearchConnection>;
    struct Candidate;

    tl::expected<Connection, SearchError> acquire();
    void release(Connection connection);
    tl::expected<QByteArray, SearchError> runPlain(SearchConnection& c, sqlite3_stmt* stmt,
                                                   const std::shared_ptr<std::atomic_bool>& expired);
    std::optional<tl::expected<QByteArray, SearchError>>
    runTwoStep(SearchConnection& c0, int columns, const TopKPlan& plan,
               const std::shared_ptr<std::atomic_bool>& expired,
               SearchConnection::Clock::time_point deadline);
    SearchError stepError(SearchConnection& c, const std::shared_ptr<std::atomic_bool>& expired) const;
    SearchError rowError(int outcome, SearchConnection& c,
                         const std::shared_ptr<std::atomic_bool>& expired) const;

    QString m_path;
    RecordDatabase* m_writes;
    Limits m_limits;
    QThreadPool m_scanPool;
    std::mutex m_poolMutex;
    std::vector<Connection> m_idle;
    std::atomic_int m_twoStepRuns{0};
    std::mutex m_gateMutex;
    std::condition_variable m_gateChanged;
    int m_running = 0;
    bool m_draining = false;
};
