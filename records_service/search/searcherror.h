#pragma once

#include "searchlimits.h"

#include <atomic>
#include <memory>
#include <QString>

class SearchConnection;

// Why a search gave no answer, with the text the caller is shown.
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
        unavailable, // the database server cannot be reached (for now)
    };
    Kind kind = Kind::invalid;
    QString message;

    static SearchError timeLimitPassed(std::chrono::milliseconds limit);
    static SearchError tooLargeFor(qint64 cap);
    static SearchError tooManyRowsFor(int cap);
    static SearchError outOfMemory();
    // Why a statement step on `c` failed: the time limit, a damaged file or the SQL.
    static SearchError ofStep(const SearchLimits& limits, SearchConnection& c,
                              const std::shared_ptr<std::atomic_bool>& expired);
};
