#pragma once

#include "recordsearch.h"
#include "searchconnection.h"
#include "searchconnectionpool.h"
#include "searcherror.h"
#include "searchlimits.h"
#include "searchstream.h"

#include <atomic>
#include <functional>
#include <memory>
#include <QJsonArray>
#include <QString>
#include <QThreadPool>
#include <tl/expected.hpp>

class RecordDatabase;
class SearchGate;

// Runs the SQL that clients send, in the search dialect, against the résumés: one
// read-only statement on `curriculums` under a time limit, answered as rows of
// selected columns by name, within a budget of reply bytes. Rows whose `score` is NULL (no vector to compare)
// are left out. Safe to call from several threads at once. Top-n searches are answered
// by TopKRun and VectorTopKRun, long answers streamed (SearchStream) under the gate
// that checkpoints wait at (SearchGate), every row written by RowWriter.
class SearchEngine : public RecordSearch
{
public:
    using Limits = SearchLimits;
    using Stream = RecordSearchStream;

    // `writes`, when given, is the database the searches read: its commit sequence lets
    // the connections of one parallel search see the same committed state without
    // waiting for a write, and its vectors in memory rank the semantic searches.
    SearchEngine(QString databasePath, RecordDatabase* writes, Limits limits);
    ~SearchEngine() override;

    const Limits& limits() const { return m_limits; }

    using Answer = RecordSearch::Answer;

    // The time limit counts from `arrived`, when the request reached the service, so
    // that nothing done for it (decoding, translating, waiting) escapes the limit. Every
    // refusal (budget, rows, time, errors) comes here, before any row is handed out.
    tl::expected<Answer, SearchError>
    start(const QString& sql,
          SearchConnection::Clock::time_point arrived = SearchConnection::Clock::now()) override;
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
    // How many of those met their conditions by filtering first.
    int filterFirstRuns() const { return m_filterFirstRuns.load(); }

private:
    using Connection = SearchConnectionPool::Connection;
    using Statement = SearchStream::Statement;

    tl::expected<Answer, SearchError> runPlain(Connection& c, Statement& stmt,
                                               const std::shared_ptr<std::atomic_bool>& expired,
                                               SearchConnection::Clock::time_point deadline);

    RecordDatabase* m_writes;
    Limits m_limits;
    QThreadPool m_scanPool;
    QThreadPool m_vectorPool; // one thread per processor: the ranking is bound by memory
    SearchConnectionPool m_connections;
    std::atomic_int m_twoStepRuns{0};
    std::atomic_int m_vectorRuns{0};
    std::atomic_int m_filterFirstRuns{0};
    // Shared with the streams, which may outlive the engine.
    std::shared_ptr<SearchGate> m_gate;
};
