#pragma once

#include "searchconnection.h"
#include "searchlimits.h"
#include "topkplan.h"
#include "topkrun.h"
#include "vectorranking.h"

#include <atomic>
#include <memory>
#include <QThreadPool>

class RecordDatabase;

// A semantic top-n search ranked from the vectors in memory: the best rows by their
// float32 products, in parallel, then checked against the snapshot by their exact
// products until no row left unchecked can be among the best (every float product
// lies within a known margin of the exact one), then their columns fetched as the
// two-step plan fetches them.
class VectorTopKRun
{
public:
    VectorTopKRun(QThreadPool& vectorPool, const RecordDatabase* writes, const SearchLimits& limits);

    // Nothing when the vectors in memory cannot answer it (none, irregular, another
    // length, ascending, rows without a vector needed): SQLite then does.
    TopKRun::Answer run(SearchConnection& c0, int columns, const TopKPlan& plan, const VectorRanking& ranking,
                        const std::shared_ptr<std::atomic_bool>& expired);

private:
    QThreadPool& m_vectorPool;
    const RecordDatabase* m_writes;
    const SearchLimits& m_limits;
};
