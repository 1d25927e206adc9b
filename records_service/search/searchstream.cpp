/*
 * Steps through a long answer on the stream's own connection and hands out its JSON text in
 * pieces. The calls of the reader and those of the gate meet in one shared State, whose mutex
 * keeps a piece from being made while the stream closes. Whoever ends the stream first goes
 * through closeLocked, which gives everything back once. After that an empty gate marks the stream
 * as closed, and done or error tells how it ended.
 */
#include "searchstream.h"

#include "searchgate.h"

#include <new>
#include <sqlite3.h>

namespace {

// The pieces of a streamed answer: large enough for the socket, small enough that the
// memory stays flat however long the answer.
constexpr qint64 pieceBytes = 512 << 10;

} // namespace

void SearchStream::StatementDeleter::operator()(sqlite3_stmt* s) const
{
    sqlite3_finalize(s);
}

SearchStream::State::~State()
{
    closeLocked(internalError());
}

SearchError SearchStream::State::internalError()
{
    return SearchError{SearchError::Kind::internal, QStringLiteral("the answer was closed before its end")};
}

void SearchStream::State::closeLocked(const SearchError& why)
{
    // The gate is emptied by the first close, so later ones, the destructor's included, do nothing
    // and the place is given back only once.
    if (!gate)
        return;
    // The first reason is kept, and an answer read to its end gets none.
    if (!done && !error)
        error = why;
    // The order matters: an unfinished statement would keep the snapshot open past COMMIT, and the
    // snapshot must be gone before leave tells a waiting checkpoint so.
    rows.reset();
    stmt.reset();
    if (connection) {
        connection->clearDeadline();
        connection->execTrusted("COMMIT");
        connection.reset();
    }
    const std::shared_ptr<SearchGate> g = std::move(gate);
    g->leave(this);
}

SearchStream::SearchStream(std::shared_ptr<State> state)
    : m_state(std::move(state))
{}

SearchStream::~SearchStream()
{
    close();
}

void SearchStream::close()
{
    std::lock_guard lock(m_state->mutex);
    m_state->closeLocked(State::internalError());
}

bool SearchStream::expired()
{
    State& s = *m_state;
    std::lock_guard lock(s.mutex);
    if (s.done)
        return false;
    // A stream already closed has no connection to ask. It counts as expired too, and the reason
    // stored at its close is the one reported.
    if (s.gate && !s.connection->pastDeadline())
        return false;
    s.closeLocked(SearchError::timeLimitPassed(s.limits.timeLimit));
    m_error = s.error;
    return true;
}

bool SearchStream::next(QByteArray& out)
{
    State& s = *m_state;
    std::lock_guard lock(s.mutex);
    const auto fail = [&](const SearchError& why) {
        s.closeLocked(why);
        m_error = s.error;
        return false;
    };
    if (s.done)
        return false;
    // The gate may have closed the stream between two calls; its reason is copied to m_error,
    // which error() reads without the lock.
    if (!s.gate) {
        m_error = s.error;
        return false;
    }
    try {
        if (s.connection->pastDeadline())
            return fail(SearchError::ofStep(s.limits, *s.connection, s.expired));
        if (!s.rows)
            s.rows.emplace(s.stmt.get(), *s.connection, s.limits.maxRows, s.limits.maxReplyBytes);
        int rc;
        while ((rc = sqlite3_step(s.stmt.get())) == SQLITE_ROW) {
            if (const auto outcome = s.rows->append(s.stmt.get()); outcome != RowWriter::Outcome::ok)
                return fail(RowWriter::error(outcome, s.limits, *s.connection, s.expired));
            if (s.rows->held() >= pieceBytes) {
                // The statement stays on the row just written, so the next call goes on with the
                // one after it.
                out += s.rows->takePiece();
                return true;
            }
        }
        if (rc != SQLITE_DONE)
            return fail(SearchError::ofStep(s.limits, *s.connection, s.expired));
        // The last piece comes together with a false result, so a caller must use what was
        // appended to `out` even then.
        out += s.rows->take();
        // Set before closing, so that closeLocked records no error for a complete answer.
        s.done = true;
        s.closeLocked(State::internalError());
        return false;
    } catch (const std::bad_alloc&) {
        return fail(SearchError::outOfMemory());
    }
}
