/*
 * Turns the rows of one query into a single bracketed text, given out in pieces. The first next()
 * sets the server's time limit, sends the query and writes '['; later calls go on reading rows
 * from the same connection, and the last adds ']'. Each way a stream ends goes through close(),
 * which gives up the connection, and from then on next() adds nothing. If the query failed or ran
 * out of time, error() holds the reason.
 */
#include "pgsearchstream.h"

#include "storage/recordstorage.h"

#include <libpq-fe.h>
#include <vector>

namespace {

constexpr qint64 pieceBytes = 512 << 10;

} // namespace

PgSearchStream::PgSearchStream(std::unique_ptr<PgConnection> connection, QByteArray sql,
                               QList<QByteArray> parameters, PgRowWriter rows, Clock::time_point deadline,
                               SearchLimits limits)
    : m_c(std::move(connection))
    , m_sql(std::move(sql))
    , m_parameters(std::move(parameters))
    , m_rows(std::move(rows))
    , m_deadline(deadline)
    , m_limits(limits)
{}

PgSearchStream::~PgSearchStream()
{
    close();
}

bool PgSearchStream::send(PgConnection& c, const QByteArray& sql, const QList<QByteArray>& parameters)
{
    // Only pointers are gathered, so `parameters` has to outlive the call; with no lengths or
    // formats given, libpq reads each value as text up to its zero byte.
    std::vector<const char*> values;
    for (const QByteArray& p : parameters)
        values.push_back(p.constData());
    return PQsendQueryParams(c.handle(), sql.constData(), int(values.size()), nullptr, values.data(), nullptr,
                             nullptr, 0) &&
           PQsetSingleRowMode(c.handle());
}

void PgSearchStream::cancel(PgConnection& c)
{
    if (PGcancel* cancel = PQgetCancel(c.handle())) {
        char error[256];
        PQcancel(cancel, error, sizeof error);
        PQfreeCancel(cancel);
    }
    // PQcancel only asks. libpq takes no new command until PQgetResult has returned null, so
    // leftover rows and the cancellation's own error are read and dropped.
    while (PgResult rest{PQgetResult(c.handle())}) {
    }
}

SearchError PgSearchStream::errorOf(PgConnection& c, const PgResult& result, const SearchLimits& limits)
{
    // PostgreSQL's query_canceled, which a passed statement_timeout raises; without this test it
    // would be reported as an invalid query.
    if (result.sqlState() == "57014")
        return SearchError::timeLimitPassed(limits.timeLimit);
    if (c.broken() || result.connectionLost())
        return SearchError{SearchError::Kind::unavailable,
                           unreachableDatabase() + QStringLiteral(": ") + c.errorMessage()};
    return SearchError{SearchError::Kind::invalid, result.errorMessage()};
}

// False means that no further call is needed, not that nothing was added: the last call can append
// rows and the closing bracket first.
bool PgSearchStream::next(QByteArray& out)
{
    if (m_done || !m_c)
        return false;
    if (expired())
        return false;
    if (!m_sent) {
        m_sent = true;
        const auto remaining =
            std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - Clock::now());
        const QByteArray limit =
            "SET LOCAL statement_timeout = " + QByteArray::number(qint64(remaining.count()));
        if (PgResult set = m_c->exec(limit.constData()); !set.ok() || !send(*m_c, m_sql, m_parameters)) {
            m_error = SearchError{SearchError::Kind::internal, m_c->errorMessage()};
            close();
            return false;
        }
        out += '[';
    }
    const qsizetype start = out.size();
    while (out.size() - start < pieceBytes) {
        PgResult row(PQgetResult(m_c->handle()));
        if (!row) {
            m_done = true;
            out += ']';
            close();
            return false;
        }
        const ExecStatusType status = PQresultStatus(row.get());
        // Single-row mode ends a full answer with a result without rows; the null after it closes
        // the array, so an answer without rows is `[]`.
        if (status == PGRES_TUPLES_OK)
            continue;
        if (status != PGRES_SINGLE_TUPLE) {
            m_error = errorOf(*m_c, row, m_limits);
            close();
            return false;
        }
        QByteArray piece;
        if (auto failed = m_rows.append(row, piece)) {
            m_error = failed;
            close();
            return false;
        }
        m_rows.handedOut(piece.size());
        out += piece;
    }
    return true;
}

bool PgSearchStream::expired()
{
    if (m_done || m_error || Clock::now() < m_deadline)
        return m_error && m_error->kind == SearchError::Kind::timeLimit;
    m_error = SearchError::timeLimitPassed(m_limits.timeLimit);
    close();
    return true;
}

void PgSearchStream::close()
{
    if (!m_c)
        return;
    if (!m_done)
        cancel(*m_c);
    // The connection ends with its transaction: nothing of it is used again.
    m_c.reset();
}
