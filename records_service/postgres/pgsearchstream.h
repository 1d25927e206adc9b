#pragma once

#include "pgconnection.h"
#include "pgrowwriter.h"
#include "search/recordsearch.h"

#include <chrono>
#include <memory>
#include <QList>

// A long answer of a PostgreSQL search: counted to its end within the budget, then
// run again in the same read-only snapshot and handed out piece by piece, so that
// the memory stays flat however long. It holds the search role's connection, with
// its transaction, until it ends; the connection is then closed.
class PgSearchStream : public RecordSearchStream
{
public:
    using Clock = std::chrono::steady_clock;
    PgSearchStream(std::unique_ptr<PgConnection> connection, QByteArray sql, QList<QByteArray> parameters,
                   PgRowWriter rows, Clock::time_point deadline, SearchLimits limits);
    ~PgSearchStream() override;

    bool next(QByteArray& out) override;
    const std::optional<SearchError>& error() const override { return m_error; }
    bool expired() override;
    void close() override;

    // Sends the query in single-row mode; false when it cannot be sent.
    static bool send(PgConnection& c, const QByteArray& sql, const QList<QByteArray>& parameters);
    // Stops a query under way and reads what is left of it.
    static void cancel(PgConnection& c);
    // The error a failed result of the search stands for.
    static SearchError errorOf(PgConnection& c, const PgResult& result, const SearchLimits& limits);

private:
    std::unique_ptr<PgConnection> m_c;
    QByteArray m_sql;
    QList<QByteArray> m_parameters;
    PgRowWriter m_rows;
    Clock::time_point m_deadline;
    SearchLimits m_limits;
    std::optional<SearchError> m_error;
    bool m_sent = false;
    bool m_done = false;
};
