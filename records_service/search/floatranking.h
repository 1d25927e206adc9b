#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <limits>
#include <QFuture>
#include <QList>
#include <QtConcurrent>
#include <QThreadPool>
#include <vector>

// The quick first pass of a semantic ranking: every stored vector's product with the
// query in float arithmetic, the best few kept, so that only those need the product as
// the search computes it.
namespace floatranking {

struct Approx
{
    float product;
    qint64 rowid;
};

struct Ranked
{
    std::vector<Approx> candidates; // best first, ties by rowid
    // No row left out has a float product above this (minus infinity: none was left out).
    double unseen = -std::numeric_limits<double>::infinity();
};

// How far a float product of `query` with a vector of norm at most `maxNorm` may lie
// from the true product.
inline double margin(const std::vector<float>& query, float maxNorm)
{
    double squares = 0;
    for (const float v : query)
        squares += double(v) * double(v);
    return double(query.size()) * std::ldexp(1.0, -23) * std::sqrt(squares) * double(maxNorm) * 1.01 + 1e-12;
}

// The `keep` best rows of each thread of `pool` over `chunks` chunks handed out as the
// threads come free; `forEach(chunk, visit)` calls `visit(rowid, floatProduct)` for the
// chunk's rows.
template <typename ForEach>
Ranked best(QThreadPool& pool, std::size_t chunks, std::size_t keep, const ForEach& forEach)
{
    const auto workers =
        std::size_t(std::clamp<qint64>(qint64(chunks), 1, std::max(pool.maxThreadCount(), 1)));
    std::atomic<std::size_t> next{0};
    std::vector<std::vector<Approx>> best(workers);
    std::vector<float> cut(workers, -std::numeric_limits<float>::infinity());
    auto work = [&](std::size_t w) {
        std::vector<Approx>& heap = best[w];
        const auto worse = [](const Approx& a, const Approx& b) { return a.product > b.product; };
        bool full = false;
        auto visit = [&](qint64 rowid, float p) {
            if (full && p <= heap.front().product)
                return;
            heap.push_back({p, rowid});
            std::push_heap(heap.begin(), heap.end(), worse);
            if (heap.size() > keep) {
                std::pop_heap(heap.begin(), heap.end(), worse);
                heap.pop_back();
                full = true;
            }
        };
        for (;;) {
            const std::size_t chunk = next.fetch_add(1, std::memory_order_relaxed);
            if (chunk >= chunks)
                break;
            forEach(chunk, visit);
        }
        if (full)
            cut[w] = heap.front().product;
    };
    QList<QFuture<void>> running;
    for (std::size_t w = 1; w < workers; ++w)
        running.append(QtConcurrent::run(&pool, work, w));
    work(0);
    for (QFuture<void>& f : running)
        f.waitForFinished();

    Ranked out;
    for (const auto& part : best)
        out.candidates.insert(out.candidates.end(), part.begin(), part.end());
    std::sort(out.candidates.begin(), out.candidates.end(), [](const Approx& a, const Approx& b) {
        return a.product != b.product ? a.product > b.product : a.rowid < b.rowid;
    });
    out.unseen = double(*std::max_element(cut.begin(), cut.end()));
    return out;
}

} // namespace floatranking
