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
// float32 products, on every processor (small chunks of the vectors handed out as the
// threads come free), then checked against the snapshot by their exact products until
// no row left unchecked can be among the best (every float product lies within a known
// margin of the exact one), then their columns fetched as the two-step plan fetches them.
//
// With conditions it goes one of two ways, chosen from the share of rows that meet
// them in a sample of the table: rank first, then check the best rows against the
// conditions one by one (quick while many rows meet them); or filter first, the
// conditions evaluated by SQLite over the whole table in one scan, then only the
// matching rows' vectors ranked (quick when few do, where the one-by-one checks would
// go through a great part of the table). A ranking that checks far more rows than its
// estimate said turns to filtering. Both give the same rows.
class VectorTopKRun
{
public:
    VectorTopKRun(QThreadPool& vectorPool, const RecordDatabase* writes, const SearchLimits& limits);

    // Nothing when the vectors in memory cannot answer it (none, irregular, another
    // length, ascending, rows without a vector needed): SQLite then does.
    TopKRun::Answer run(SearchConnection& c0, int columns, const TopKPlan& plan, const VectorRanking& ranking,
                        const std::shared_ptr<std::atomic_bool>& expired);

    // Whether the last run filtered first; for tests and benchmarks.
    bool filteredFirst() const { return m_filteredFirst; }

private:
    QThreadPool& m_vectorPool;
    const RecordDatabase* m_writes;
    const SearchLimits& m_limits;
    bool m_filteredFirst = false;
};
