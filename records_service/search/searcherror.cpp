/*
 * Builds the refusals a search can end with, each pairing a kind with the sentence the caller
 * reads. The limit-based ones put the number that was exceeded into the text, while ofStep picks
 * kind and text from the state a failed statement left on its connection.
 */
#include "searcherror.h"

#include "searchconnection.h"

#include <sqlite3.h>

SearchError SearchError::timeLimitPassed(std::chrono::milliseconds limit)
{
    return SearchError{Kind::timeLimit,
                       QStringLiteral("the query ran longer than %1 ms and was stopped").arg(limit.count())};
}

SearchError SearchError::tooLargeFor(qint64 cap)
{
    return SearchError{
        Kind::tooLarge,
        QStringLiteral("the reply would be larger than %1 bytes; select fewer columns or rows").arg(cap)};
}

SearchError SearchError::tooManyRowsFor(int cap)
{
    return SearchError{
        Kind::tooManyRows,
        QStringLiteral("the query returns more than %1 rows; narrow it or add a LIMIT").arg(cap)};
}

SearchError SearchError::outOfMemory()
{
    return SearchError{Kind::internal, QStringLiteral("the service ran out of memory for this query")};
}

SearchError SearchError::ofStep(const SearchLimits& limits, SearchConnection& c,
                                const std::shared_ptr<std::atomic_bool>& expired)
{
    // The time limit is tested first: an interrupted statement also leaves an error message on the
    // connection, which would otherwise be reported as invalid SQL.
    if (expired->load() || sqlite3_errcode(c.handle()) == SQLITE_INTERRUPT)
        return timeLimitPassed(limits.timeLimit);
    if (c.connection().isDamaged())
        return SearchError{Kind::internal, c.connection().errorMessage()};
    return SearchError{Kind::invalid, c.connection().errorMessage()};
}
