#pragma once

#include "searchconnection.h"
#include "searchconnectionpool.h"
#include "searcherror.h"
#include "searchlimits.h"
#include "topkplan.h"

#include <atomic>
#include <memory>
#include <optional>
#include <QByteArray>
#include <QThreadPool>
#include <tl/expected.hpp>
#include <vector>

class RecordDatabase;

// A top-n search answered in two steps (see TopKPlan): the ids and keys of the best
// rows, over id ranges read in parallel by connections that all see one committed
// state, then the selected columns of those rows alone.
class TopKRun
{
public:
    // The rows' JSON text or why there is none; nothing when the plan does not suit
    // what it met (a text key, say), and SQLite's own plan is to answer instead.
    using Answer = std::optional<tl::expected<QByteArray, SearchError>>;

    // `writes`, when given, is the database the search reads: its commit sequence says
    // whether the connections of a parallel search began on the same state.
    TopKRun(SearchConnectionPool& pool, QThreadPool& scanPool, const RecordDatabase* writes,
            const SearchLimits& limits);

    Answer run(SearchConnection& c0, int columns, const TopKPlan& plan,
               const std::shared_ptr<std::atomic_bool>& expired,
               SearchConnection::Clock::time_point deadline);

    // Step two: the selected columns of `rowids`, in that order, as the reply's rows;
    // `parameter`, when given, is bound as ?2 of the select list.
    static Answer fetchRows(SearchConnection& c0, int columns, const TopKPlan& plan,
                            const std::vector<qint64>& rowids, const SearchLimits& limits,
                            const std::shared_ptr<std::atomic_bool>& expired,
                            const QByteArray* parameter = nullptr);

private:
    SearchConnectionPool& m_pool;
    QThreadPool& m_scanPool;
    const RecordDatabase* m_writes;
    const SearchLimits& m_limits;
};
