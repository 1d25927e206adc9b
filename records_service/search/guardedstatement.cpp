/*
 * Compiles the translated text under the connection's authorizer, then compiles what follows it to
 * make sure that no second statement is there, and at last asks SQLite whether the one statement
 * is an EXPLAIN or could write. The caller owns the statement it gets and has yet to step it.
 */
#include "guardedstatement.h"

#include <sqlite3.h>

tl::expected<SearchStream::Statement, SearchError> prepareGuardedStatement(SearchConnection& c,
                                                                           const QByteArray& utf8)
{
    using Statement = SearchStream::Statement;
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(c.handle(), utf8.constData(), int(utf8.size()), &raw, &tail) != SQLITE_OK) {
        // A denial by the authorizer shows up as a failed compile; its recorded reason is
        // preferred to SQLite's message.
        if (!c.refusal().isEmpty())
            return tl::unexpected(SearchError{SearchError::Kind::refused, c.refusal()});
        return tl::unexpected(SearchError{SearchError::Kind::invalid, c.connection().errorMessage()});
    }
    Statement stmt(raw);
    if (!stmt)
        return tl::unexpected(
            SearchError{SearchError::Kind::invalid, QStringLiteral("the query holds no statement")});
    // Whatever follows must be empty: the rest is only compiled to find out, never run.
    const char* end = utf8.constData() + utf8.size();
    while (tail && tail < end) {
        sqlite3_stmt* next = nullptr;
        const char* nextTail = nullptr;
        const int rc = sqlite3_prepare_v2(c.handle(), tail, int(end - tail), &next, &nextTail);
        Statement guard(next);
        // For SELECT 1; SELECT 2 this compile yields a statement and the query is refused; a
        // trailing comment yields none.
        if (rc != SQLITE_OK || next)
            return tl::unexpected(
                SearchError{SearchError::Kind::refused, QStringLiteral("only one statement can be run")});
        // Without progress the loop would never end.
        if (nextTail == tail)
            break;
        tail = nextTail;
    }
    c.clearRefusal();
    if (sqlite3_stmt_isexplain(stmt.get()) || !sqlite3_stmt_readonly(stmt.get()))
        return tl::unexpected(
            SearchError{SearchError::Kind::refused, QStringLiteral("only SELECT statements can be run")});
    return stmt;
}
