#include "vectortopkrun.h"

#include "floatranking.h"
#include "sqltokenizer.h"
#include "storage/recorddatabase.h"
#include "storage/vectorblob.h"
#include "storage/vectorkernel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <QFuture>
#include <QList>
#include <QtConcurrent>
#include <queue>
#include <sqlite3.h>
#include <unordered_set>

namespace {

constexpr double none = -std::numeric_limits<double>::infinity();

// Slots handed to a thread at a time: few enough that a thread held up by other work
// (writes, another search) leaves the rest of the scan to the others, enough that
// handing them out costs nothing beside their products.
constexpr std::size_t chunkSlots = 1024;

// One row checked by its rowid (its exact product and the conditions) costs about as
// much as this many rows of a scan that evaluates the conditions.
constexpr double checkCostInRows = 25;

// The share of rows that meet the conditions is estimated from this many blocks of
// consecutive rows spread over the id range.
constexpr qint64 sampleBlocks = 16;
constexpr qint64 sampleBlockRows = 128;

using floatranking::Approx;
using floatranking::Ranked;

// The rows that a filtered ranking looks at, by rowid.
class RowSet
{
public:
    explicit RowSet(const std::vector<qint64>& rowids)
    {
        if (rowids.empty())
            return;
        const auto [lo, hi] = std::minmax_element(rowids.begin(), rowids.end());
        m_lo = *lo;
        const auto span = quint64(*hi - *lo) + 1;
        if (span <= quint64(rowids.size()) * 64 + (quint64(1) << 23)) {
            m_bits.assign(std::size_t((span + 63) / 64), 0);
            for (const qint64 rowid : rowids) {
                const auto bit = quint64(rowid - m_lo);
                m_bits[std::size_t(bit / 64)] |= quint64(1) << (bit % 64);
            }
        } else {
            m_set.insert(rowids.begin(), rowids.end());
        }
    }
    bool contains(qint64 rowid) const
    {
        if (m_bits.empty())
            return m_set.count(rowid) != 0;
        if (rowid < m_lo)
            return false;
        const auto bit = quint64(rowid - m_lo);
        return bit / 64 < m_bits.size() && ((m_bits[std::size_t(bit / 64)] >> (bit % 64)) & 1) != 0;
    }

private:
    qint64 m_lo = 0;
    std::vector<quint64> m_bits;
    std::unordered_set<qint64> m_set;
};

// The `keep` best rows of each thread by their float products, over the view's slots
// (those of `rows` alone when given).
Ranked rankVectors(QThreadPool& pool, const VectorStore& store, const VectorStore::View& view,
                   const float* query, std::size_t keep, const RowSet* rows)
{
    const std::size_t dimensions = view.dimensions;
    const std::size_t chunks = (view.length + chunkSlots - 1) / chunkSlots;
    return floatranking::best(pool, chunks, keep, [&](std::size_t chunk, auto& visit) {
        store.forEach(view, chunk * chunkSlots, std::min(view.length, (chunk + 1) * chunkSlots),
                      [&](qint64 rowid, const float* v) {
                          if (rows && !rows->contains(rowid))
                              return;
                          visit(rowid, vectorkernel::dot(v, query, dimensions));
                      });
    });
}

// Whether the rows checked so far settle the best n: n of them meet the conditions,
// and one checked row below the n-th best key has an exact product above every
// unchecked row's (whose float product is at most the next candidate's).
class Settling
{
public:
    explicit Settling(int limit)
        : m_limit(std::size_t(limit))
    {}
    void add(double product, double key, bool meets)
    {
        if (meets) {
            m_best.push(key);
            if (m_best.size() > m_limit)
                m_best.pop();
        }
        m_notBelow.push({product, key});
        if (m_best.size() == m_limit) {
            // The n-th best key only rises: a row once below it stays below.
            const double nth = m_best.top();
            while (!m_notBelow.empty() && m_notBelow.top().key < nth) {
                m_highestBelow = std::max(m_highestBelow, m_notBelow.top().product);
                m_notBelow.pop();
            }
        }
    }
    bool settled(double nextApprox, double margin) const
    {
        if (m_best.size() < m_limit)
            return false;
        return nextApprox == none || m_highestBelow > nextApprox + margin;
    }

private:
    struct Checked
    {
        double product;
        double key;
    };
    struct ByKey
    {
        bool operator()(const Checked& a, const Checked& b) const { return a.key > b.key; }
    };
    std::size_t m_limit;
    std::priority_queue<double, std::vector<double>, std::greater<>> m_best;
    std::priority_queue<Checked, std::vector<Checked>, ByKey> m_notBelow;
    double m_highestBelow = none;
};

// `sql` with every call of `product` (the ranking's, as written) made on the packed
// query bound as ?2, so that SQLite does not read its numbers again for the statement.
// Only where a call begins a token: never inside a literal or a name.
QString withBoundProduct(const QString& sql, const QString& product)
{
    QString out;
    qsizetype done = 0;
    for (const SqlToken& token : tokenizeSql(sql)) {
        if (token.begin < done || token.kind != SqlToken::Kind::word ||
            !QStringView(sql).sliced(token.begin).startsWith(product))
            continue;
        out += QStringView(sql).sliced(done, token.begin - done);
        out += QStringLiteral("dot_product(vector, ?2)");
        done = token.begin + product.size();
    }
    return out + QStringView(sql).sliced(done);
}

// The rows that meet the conditions out of a sample of the table, and the sample's size.
std::optional<std::pair<qint64, qint64>> sampleConditions(SearchConnection& c0, const TopKPlan& plan)
{
    qint64 lo = 0;
    qint64 hi = -1;
    c0.setTrusted(true);
    auto bounds = c0.connection().prepare(QStringLiteral("SELECT min(rowid), max(rowid) FROM curriculums"));
    if (bounds && bounds->step() == SQLITE_ROW && bounds->columnType(0) != SQLITE_NULL) {
        lo = bounds->columnInt64(0);
        hi = bounds->columnInt64(1);
    }
    bounds = {};
    c0.setTrusted(false);
    if (hi < lo)
        return std::nullopt;
    auto count = c0.connection().prepare(
        QStringLiteral("SELECT count(*), coalesce(sum(CASE WHEN (") + plan.condition +
        QStringLiteral(") THEN 1 ELSE 0 END), 0) FROM curriculums WHERE rowid BETWEEN ?1 AND ?2"));
    if (!count)
        return std::nullopt;
    const qint64 span = hi - lo + 1;
    const qint64 blocks = span <= sampleBlocks * sampleBlockRows ? 1 : sampleBlocks;
    qint64 rows = 0;
    qint64 meeting = 0;
    for (qint64 b = 0; b < blocks; ++b) {
        const qint64 from = lo + span * b / blocks;
        const qint64 to = blocks == 1 ? hi : from + sampleBlockRows - 1;
        count->reset();
        count->bind(1, from);
        count->bind(2, to);
        if (count->step() != SQLITE_ROW)
            return std::nullopt;
        rows += count->columnInt64(0);
        meeting += count->columnInt64(1);
    }
    return std::pair{meeting, rows};
}

} // namespace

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
    m_filteredFirst = false;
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
    const double margin = floatranking::margin(ranking.query, store.maxNorm());

    // Checks one row against the snapshot: its exact product, key and condition. The
    // query vector is bound packed, as JSON_ARRAY_PACK packs it: its text would be
    // read again at every check.
    const QString product = QStringLiteral("dot_product(vector, ?2)");
    QString key = plan.key;
    key.replace(ranking.product, product);
    QString checkSql =
        QStringLiteral("SELECT ") + product + QStringLiteral(", (") + key + QStringLiteral("), ") +
        (plan.condition.isEmpty()
             ? QStringLiteral("1")
             : QStringLiteral("CASE WHEN (") + plan.condition + QStringLiteral(") THEN 1 ELSE 0 END")) +
        QStringLiteral(" FROM curriculums WHERE rowid = ?1");
    auto check = c0.connection().prepare(checkSql);
    if (!check)
        return std::nullopt;
    const QByteArray packedQuery = vectorblob::pack(ranking.query);

    // Which way to meet the conditions, and how many checks the ranking may spend
    // before filtering is the cheaper way after all.
    using Plan = SearchLimits::VectorPlan;
    const auto rows = double(view.length);
    bool filterFirst = false;
    double checkBudget = std::numeric_limits<double>::infinity();
    if (!plan.condition.isEmpty()) {
        if (m_limits.vectorPlan == Plan::chosen) {
            const auto sample = sampleConditions(c0, plan);
            if (!sample)
                return std::nullopt; // SQLite's own plan says what went wrong
            const auto [meeting, sampled] = *sample;
            // The checks the ranking would take to meet n rows, beside the one scan of
            // the conditions that filtering takes (the ranking also scans every vector).
            const double expectedChecks =
                meeting > 0 ? double(plan.limit) * double(sampled) / double(meeting) : rows;
            filterFirst = expectedChecks * checkCostInRows >= rows / 2;
            checkBudget = rows / checkCostInRows;
        } else {
            filterFirst = m_limits.vectorPlan == Plan::filterFirst;
        }
    }

    // The rows that meet the conditions, by one scan; whether some of them have no
    // vector, whose NULL keys would follow the ranked ones.
    std::optional<RowSet> meeting;
    bool meetingWithoutVector = false;
    auto filter = [&]() -> bool {
        auto scan =
            c0.connection().prepare(QStringLiteral("SELECT rowid, vector IS NULL FROM curriculums WHERE (") +
                                    plan.condition + QLatin1Char(')'));
        if (!scan)
            return false;
        std::vector<qint64> rowids;
        int rc;
        while ((rc = scan->step()) == SQLITE_ROW) {
            if (scan->columnInt64(1) != 0)
                meetingWithoutVector = true;
            else
                rowids.push_back(scan->columnInt64(0));
        }
        if (rc != SQLITE_DONE)
            return false;
        meeting.emplace(rowids);
        m_filteredFirst = true;
        return true;
    };
    if (filterFirst && !filter())
        return std::nullopt;

    struct Found
    {
        qint64 rowid;
        double key;
    };
    const float* query = ranking.query.data();
    const std::size_t firstKeep = std::max<std::size_t>(64, std::size_t(plan.limit) * 4);
    std::size_t keep = firstKeep;
    double checks = 0;
    for (;;) {
        const Ranked ranked =
            rankVectors(m_vectorPool, store, view, query, keep, meeting ? &*meeting : nullptr);
        if (c0.pastDeadline())
            return std::nullopt;

        std::vector<Found> found;
        Settling settling(plan.limit);
        std::unordered_set<qint64> seen;
        bool isSettled = false;
        bool overBudget = false;
        for (const Approx& candidate : ranked.candidates) {
            // An unchecked row is a later candidate, or was left out of some thread's best.
            if (settling.settled(std::max(double(candidate.product), ranked.unseen), margin)) {
                isSettled = true;
                break;
            }
            if (!meeting && ++checks > checkBudget) {
                overBudget = true;
                break;
            }
            if (!seen.insert(candidate.rowid).second)
                continue;
            check->reset();
            check->bind(1, candidate.rowid);
            check->bind(2, packedQuery);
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
            const bool meets = check->columnInt64(2) != 0;
            settling.add(check->columnDouble(0), key, meets);
            if (meets)
                found.push_back({candidate.rowid, key});
        }
        if (overBudget) {
            // Far fewer rows meet the conditions than the sample said.
            if (!filter())
                return std::nullopt;
            keep = firstKeep;
            continue;
        }
        if (!isSettled)
            isSettled = settling.settled(ranked.unseen, margin);
        if (!isSettled && ranked.unseen == none && meeting && !meetingWithoutVector)
            isSettled = true; // fewer than n meet the conditions, all of them found
        if (!isSettled) {
            // Every row checked and still fewer than n: rows without a vector (NULL keys)
            // would follow; SQLite's plan places them.
            if (ranked.unseen == none)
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
        TopKPlan fetching = plan;
        fetching.items = withBoundProduct(plan.items, ranking.product);
        return TopKRun::fetchRows(c0, columns, fetching, rowids, m_limits, expired, &packedQuery);
    }
}
