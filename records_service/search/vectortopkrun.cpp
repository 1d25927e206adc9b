#include "vectortopkrun.h"

#include "storage/recorddatabase.h"
#include "storage/vectorkernel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <QFuture>
#include <QList>
#include <QtConcurrent>
#include <sqlite3.h>
#include <unordered_set>

VectorTopKRun::VectorTopKRun(QThreadPool& vectorPool, const RecordDatabase* writes,
                             const SearchLimits& limits)
    : m_vectorPool(vectorPool)
    , m_writes(writes)
    , m_limits(limits)
{}

TopKRun::Answer VectorTopKRun::run(SearchConnection& c0, int columns, const TopKPlan& plan,
                                   const VectorRanking& ranking,
                                   const std::shared_ptr<std::atomic_bool>& expired)
{
    if (!m_writes || !plan.descending)
        return std::nullopt;
    const VectorStore& store = m_writes->vectors();
    if (store.hasIrregular())
        return std::nullopt;

    // The stamp before the snapshot starts, the slots after: every row of the snapshot
    // is then among the slots with its own vector (see VectorStore).
    const std::uint64_t stamp = store.stamp();
    c0.execTrusted("BEGIN");
    c0.execTrusted("SELECT 1 FROM curriculums LIMIT 1");
    const VectorStore::View view = store.view(stamp);
    const std::size_t dimensions = ranking.query.size();
    struct Done
    {
        SearchConnection& c;
        ~Done() { c.execTrusted("COMMIT"); }
    } done{c0};
    if (store.hasIrregular() || view.length == 0 || view.dimensions != dimensions)
        return std::nullopt;

    // Each row's true product lies within `margin` of the one computed here in float.
    double squares = 0;
    for (const float v : ranking.query)
        squares += double(v) * double(v);
    const double margin =
        double(dimensions) * std::ldexp(1.0, -23) * std::sqrt(squares) * double(store.maxNorm()) * 1.01 +
        1e-12;

    // Checks one row against the snapshot: its exact product, key and condition.
    QString checkSql = QStringLiteral("SELECT ") + ranking.product + QStringLiteral(", (") + plan.key +
                       QStringLiteral("), ") +
                       (plan.condition.isEmpty() ? QStringLiteral("1")
                                                 : QStringLiteral("CASE WHEN (") + plan.condition +
                                                       QStringLiteral(") THEN 1 ELSE 0 END")) +
                       QStringLiteral(" FROM curriculums WHERE rowid = ?1");
    auto check = c0.connection().prepare(checkSql);
    if (!check)
        return std::nullopt;

    struct Approx
    {
        float product;
        qint64 rowid;
    };
    struct Examined
    {
        double product;
        double key;
    };
    struct Found
    {
        qint64 rowid;
        double key;
    };
    // Several parts a thread: a processor busy with other work (writes, say) then takes
    // fewer of them, instead of holding the whole search up behind its one part.
    const int parts = std::max(1, std::min(m_vectorPool.maxThreadCount() * 4, int(view.length / 1024) + 1));
    const float* query = ranking.query.data();
    std::size_t keep = std::max<std::size_t>(64, std::size_t(plan.limit) * 4);
    for (;;) {
        // The `keep` best of each part by the float products.
        std::vector<std::vector<Approx>> best(static_cast<std::size_t>(parts));
        std::vector<float> cut(static_cast<std::size_t>(parts), -std::numeric_limits<float>::infinity());
        auto rankPart = [&](int i) {
            const std::size_t from = view.length * std::size_t(i) / std::size_t(parts);
            const std::size_t to = view.length * std::size_t(i + 1) / std::size_t(parts);
            std::vector<Approx>& heap = best[std::size_t(i)];
            heap.reserve(keep + 1);
            const auto worse = [](const Approx& a, const Approx& b) { return a.product > b.product; };
            bool full = false;
            store.forEach(view, from, to, [&](qint64 rowid, const float* v) {
                const float p = vectorkernel::dot(v, query, dimensions);
                if (full && p <= heap.front().product)
                    return;
                heap.push_back({p, rowid});
                std::push_heap(heap.begin(), heap.end(), worse);
                if (heap.size() > keep) {
                    std::pop_heap(heap.begin(), heap.end(), worse);
                    heap.pop_back();
                    full = true;
                }
            });
            if (full)
                cut[std::size_t(i)] = heap.front().product;
        };
        QList<QFuture<void>> running;
        for (int i = 1; i < parts; ++i)
            running.append(QtConcurrent::run(&m_vectorPool, rankPart, i));
        rankPart(0);
        for (QFuture<void>& f : running)
            f.waitForFinished();
        if (c0.pastDeadline())
            return std::nullopt;

        std::vector<Approx> candidates;
        for (const auto& part : best)
            candidates.insert(candidates.end(), part.begin(), part.end());
        std::sort(candidates.begin(), candidates.end(), [](const Approx& a, const Approx& b) {
            return a.product != b.product ? a.product > b.product : a.rowid < b.rowid;
        });
        // No row left out of every part's best has a float product above this.
        const double unseen = double(*std::max_element(cut.begin(), cut.end()));

        std::vector<Found> found;
        std::vector<Examined> examined;
        std::unordered_set<qint64> seen;
        // True once no row not yet checked can be among the best: one checked row below
        // the n-th best key has an exact product above every unchecked row's.
        auto settled = [&](double nextApprox) {
            if (found.size() < std::size_t(plan.limit))
                return false;
            std::vector<double> keys;
            for (const Found& f : found)
                keys.push_back(f.key);
            std::nth_element(keys.begin(), keys.begin() + (plan.limit - 1), keys.end(), std::greater<>());
            const double nth = keys[std::size_t(plan.limit - 1)];
            if (nextApprox == -std::numeric_limits<double>::infinity())
                return true;
            for (const Examined& e : examined) {
                if (e.key < nth && e.product > nextApprox + margin)
                    return true;
            }
            return false;
        };
        bool isSettled = false;
        for (const Approx& candidate : candidates) {
            if (settled(double(candidate.product))) {
                isSettled = true;
                break;
            }
            if (!seen.insert(candidate.rowid).second)
                continue;
            check->reset();
            check->bind(1, candidate.rowid);
            const int rc = check->step();
            if (rc == SQLITE_DONE)
                continue; // not in this snapshot
            if (rc != SQLITE_ROW)
                return std::nullopt; // SQLite's own plan says what went wrong
            const int productType = check->columnType(0);
            const int keyType = check->columnType(1);
            if (productType == SQLITE_NULL)
                continue; // its vector went meanwhile: a NULL key, see below
            if ((productType != SQLITE_FLOAT && productType != SQLITE_INTEGER) ||
                (keyType != SQLITE_FLOAT && keyType != SQLITE_INTEGER))
                return std::nullopt;
            const double key = check->columnDouble(1);
            examined.push_back({check->columnDouble(0), key});
            if (check->columnInt64(2) != 0)
                found.push_back({candidate.rowid, key});
        }
        if (!isSettled)
            isSettled = settled(unseen);
        if (!isSettled) {
            // Every row checked and still fewer than n: rows without a vector (NULL keys)
            // would follow; SQLite's plan places them.
            if (unseen == -std::numeric_limits<double>::infinity())
                return std::nullopt;
            if (keep >= view.length || keep >= (std::size_t(1) << 16))
                return std::nullopt;
            keep *= 8;
            continue;
        }
        check = {};
        // SQLite's order for the two-step plan: ties in id order.
        std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
            return a.key != b.key ? a.key > b.key : a.rowid < b.rowid;
        });
        if (found.size() > std::size_t(plan.limit))
            found.resize(std::size_t(plan.limit));
        std::vector<qint64> rowids;
        for (const Found& f : found)
            rowids.push_back(f.rowid);
        return TopKRun::fetchRows(c0, columns, plan, rowids, m_limits, expired);
    }
}
