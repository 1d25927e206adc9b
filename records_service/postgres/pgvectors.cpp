/*
 * Holds vectors in two parallel arrays, with a map from id to place, and computes their dot
 * products with a query. Changes take the lock alone, while a ranking shares it for its whole
 * pass, so places stay valid until it ends. One ranking writes its products as array texts,
 * another spreads the work over a pool, and the third picks candidates with float arithmetic and
 * computes the final products for those only.
 */
#include "pgvectors.h"

#include "search/floatranking.h"
#include "storage/vectorblob.h"
#include "storage/vectorkernel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <QSemaphore>
#include <QThreadPool>

namespace {

// The length comes from `query` alone, so callers compare the sizes first; a shorter vector would
// be read past its end.
double product(const QByteArray& vector, QByteArrayView query)
{
    return vectorblob::dotProduct(reinterpret_cast<const std::byte*>(vector.constData()),
                                  reinterpret_cast<const std::byte*>(query.data()),
                                  std::size_t(query.size()) / 4);
}

// A little above the vector's norm, so that rounding never puts it below.
float normOf(const QByteArray& vector)
{
    double squares = 0;
    for (const float v : vectorblob::unpack(vector))
        squares += double(v) * double(v);
    // The factor outweighs the rounding to float, which is off by about 6e-8 of the value at most:
    // for (3, 4) the root is 5 and the result about 5.000005.
    return float(std::sqrt(squares) * (1 + 1e-6));
}

} // namespace

void PgVectors::noteNorm(const QByteArray& vector)
{
    m_maxNorm = std::max(m_maxNorm, normOf(vector));
}

void PgVectors::set(qint64 id, QByteArray vector)
{
    std::unique_lock lock(m_mutex);
    noteNorm(vector);
    // A new id is offered the place just past the end, where the two push_backs then put it; a
    // known id keeps its place and only its bytes change.
    const auto [place, added] = m_places.try_emplace(id, m_ids.size());
    if (!added) {
        m_vectors[place->second] = std::move(vector);
        return;
    }
    m_ids.push_back(id);
    m_vectors.push_back(std::move(vector));
}

void PgVectors::drop(qint64 id)
{
    std::unique_lock lock(m_mutex);
    const auto place = m_places.find(id);
    if (place == m_places.end())
        return;
    const std::size_t at = place->second;
    m_places.erase(place);
    // Dropping 7 from ids {7, 8, 9} moves 9 to place 0 and leaves {9, 8}. The last entry must skip
    // this step: its id would be written back into m_places just after being erased.
    if (at + 1 != m_ids.size()) {
        m_ids[at] = m_ids.back();
        m_vectors[at] = std::move(m_vectors.back());
        m_places[m_ids[at]] = at;
    }
    m_ids.pop_back();
    m_vectors.pop_back();
}

void PgVectors::replace(std::unordered_map<qint64, QByteArray> vectors)
{
    // Built before the lock is taken, so that searches wait only for the swaps. This is also where
    // m_maxNorm can fall again.
    std::vector<qint64> ids;
    std::vector<QByteArray> blobs;
    std::unordered_map<qint64, std::size_t> places;
    ids.reserve(vectors.size());
    blobs.reserve(vectors.size());
    places.reserve(vectors.size());
    float maxNorm = 0;
    for (auto& [id, vector] : vectors) {
        maxNorm = std::max(maxNorm, normOf(vector));
        places.emplace(id, ids.size());
        ids.push_back(id);
        blobs.push_back(std::move(vector));
    }
    std::unique_lock lock(m_mutex);
    m_ids.swap(ids);
    m_vectors.swap(blobs);
    m_places.swap(places);
    m_maxNorm = maxNorm;
    // The old set is freed outside the lock, when the locals go.
    lock.unlock();
}

std::size_t PgVectors::size() const
{
    std::shared_lock lock(m_mutex);
    return m_ids.size();
}

std::pair<QByteArray, QByteArray> PgVectors::dotProducts(QByteArrayView query) const
{
    QByteArray ids = "{";
    QByteArray products = "{";
    std::shared_lock lock(m_mutex);
    for (std::size_t i = 0; i < m_ids.size(); ++i) {
        // Vectors of another length were made by another model; they have no score.
        if (m_vectors[i].size() != query.size())
            continue;
        // Tested on the text, not on `i`: when the first vectors are skipped, the first id written
        // must still have no comma before it.
        if (ids.size() > 1) {
            ids += ',';
            products += ',';
        }
        ids += QByteArray::number(m_ids[i]);
        products += QByteArray::number(product(m_vectors[i], query), 'g', 17);
    }
    ids += '}';
    products += '}';
    return {ids, products};
}

std::vector<PgVectors::Product> PgVectors::products(QByteArrayView query, QThreadPool& pool) const
{
    constexpr std::size_t chunk = 2048;
    std::shared_lock lock(m_mutex);
    const std::size_t n = m_ids.size();
    // Rounded up: 5000 vectors make 3 chunks, the last one covering 4096 to 4999.
    const std::size_t chunks = (n + chunk - 1) / chunk;
    std::vector<Product> out(n);
    // One byte per row, as threads write neighbouring entries at once; the packed bits of a
    // vector<bool> would race.
    std::vector<char> scored(n, 0);
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t c; (c = next.fetch_add(1, std::memory_order_relaxed)) < chunks;) {
            for (std::size_t i = c * chunk, end = std::min(n, (c + 1) * chunk); i < end; ++i) {
                if (m_vectors[i].size() != query.size())
                    continue;
                out[i] = Product{m_ids[i], product(m_vectors[i], query)};
                scored[i] = 1;
            }
        }
    };
    // The calling thread works too, hence one less: 3 chunks on 8 threads take 2 helpers. Without
    // vectors this is -1, which the acquire below raises to 0.
    const int helpers =
        int(std::min<std::size_t>(chunks, std::size_t(std::max(1, pool.maxThreadCount())))) - 1;
    QSemaphore done;
    for (int h = 0; h < helpers; ++h)
        pool.start([&] {
            work();
            done.release();
        });
    work();
    // The helpers use this call's locals and rely on its shared lock, so it may not return before
    // each has released.
    done.acquire(std::max(helpers, 0));
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (scored[i])
            out[kept++] = out[i];
    }
    out.resize(kept);
    return out;
}

PgVectors::Best PgVectors::best(const std::vector<float>& query, std::size_t want, QThreadPool& pool) const
{
    constexpr std::size_t chunk = 2048;
    const auto length = qsizetype(query.size() * sizeof(float));
    const QByteArray packed = vectorblob::pack(query);
    Best out;
    std::shared_lock lock(m_mutex);
    const std::size_t n = m_ids.size();
    // The float pass reads the stored bytes as floats in place.
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN);
    const floatranking::Ranked ranked = floatranking::best(
        pool, (n + chunk - 1) / chunk, std::max<std::size_t>(64, want * 4), [&](std::size_t c, auto& visit) {
            for (std::size_t i = c * chunk, end = std::min(n, (c + 1) * chunk); i < end; ++i) {
                if (m_vectors[i].size() != length)
                    continue;
                // The row number handed over is the place in the arrays, not the id; the loop over
                // the candidates turns it back.
                visit(qint64(i), vectorkernel::dot(reinterpret_cast<const float*>(m_vectors[i].constData()),
                                                   query.data(), query.size()));
            }
        });
    // A row left out has a float product at most `unseen`; both its float product and
    // its product as the search computes it lie within the margin of the true one.
    out.complete = std::isinf(ranked.unseen) && ranked.unseen < 0;
    // One margin leads from the float product to the true one, the second from there to the
    // computed one. With `unseen` 0.80 and a margin of 0.001 the level is 0.802: a candidate at
    // 0.8015 is dropped, since a row left out might equal it.
    const double level = ranked.unseen + 2 * floatranking::margin(query, m_maxNorm);
    // Vectors too large for a float: none is sure, the caller ranks every row instead.
    if (!out.complete && !std::isfinite(level))
        return out;
    for (const floatranking::Approx& candidate : ranked.candidates) {
        const auto i = std::size_t(candidate.rowid);
        const double exact = product(m_vectors[i], packed);
        if (out.complete || exact > level)
            out.products.push_back(Product{m_ids[i], exact});
    }
    return out;
}
