#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

class QThreadPool;

// The stored vectors of one service instance, as little-endian float32 bytes by
// résumé id: the semantic ranking is computed here, not by the database server.
class PgVectors
{
public:
    void set(qint64 id, QByteArray vector);
    void drop(qint64 id);
    // All of them at once: a search sees the old set or the new one, never a part.
    void replace(std::unordered_map<qint64, QByteArray> vectors);
    std::size_t size() const;

    // The dot products with `query` of every vector of its length, as two PostgreSQL
    // array texts ("{ids}", "{products}"), the products written to read back exactly.
    std::pair<QByteArray, QByteArray> dotProducts(QByteArrayView query) const;

    struct Product
    {
        qint64 id;
        double product;
    };
    // The same products, computed on every thread of `pool` (small chunks handed out
    // as the threads come free), in no order.
    std::vector<Product> products(QByteArrayView query, QThreadPool& pool) const;

    // The products, as above, of the rows that may rank best for `query` (packed, it is
    // the query whose products are asked for): every row whose product lies above some
    // level, and no row left out lies above it. Found by a quick float pass over every
    // vector (its error bounded by their norms), then the products of the best few.
    // `complete` when no row was left out.
    struct Best
    {
        std::vector<Product> products;
        bool complete = false;
    };
    Best best(const std::vector<float>& query, std::size_t want, QThreadPool& pool) const;

private:
    void noteNorm(const QByteArray& vector);

    mutable std::shared_mutex m_mutex;
    // At least the norm of every vector held (not lowered when one goes).
    float m_maxNorm = 0;
    // Side by side, so that a ranking walks them in order; a dropped vector's place is
    // taken by the last one.
    std::vector<qint64> m_ids;
    std::vector<QByteArray> m_vectors;
    std::unordered_map<qint64, std::size_t> m_places;
};
