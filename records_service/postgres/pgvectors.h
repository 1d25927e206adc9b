#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <shared_mutex>
#include <unordered_map>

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

private:
    mutable std::shared_mutex m_mutex;
    std::unordered_map<qint64, QByteArray> m_vectors;
};
