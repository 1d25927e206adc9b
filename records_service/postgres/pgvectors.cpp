#include "pgvectors.h"

#include "storage/vectorblob.h"

#include <mutex>

void PgVectors::set(qint64 id, QByteArray vector)
{
    std::unique_lock lock(m_mutex);
    m_vectors[id] = std::move(vector);
}

void PgVectors::drop(qint64 id)
{
    std::unique_lock lock(m_mutex);
    m_vectors.erase(id);
}

void PgVectors::replace(std::unordered_map<qint64, QByteArray> vectors)
{
    std::unique_lock lock(m_mutex);
    m_vectors.swap(vectors);
    // The old set is freed outside the lock, when `vectors` goes.
    lock.unlock();
}

std::size_t PgVectors::size() const
{
    std::shared_lock lock(m_mutex);
    return m_vectors.size();
}

std::pair<QByteArray, QByteArray> PgVectors::dotProducts(QByteArrayView query) const
{
    QByteArray ids = "{";
    QByteArray products = "{";
    const auto* q = reinterpret_cast<const std::byte*>(query.data());
    std::shared_lock lock(m_mutex);
    for (const auto& [id, vector] : m_vectors) {
        // Vectors of another length were made by another model; they have no score.
        if (vector.size() != query.size())
            continue;
        const double d = vectorblob::dotProduct(reinterpret_cast<const std::byte*>(vector.constData()), q,
                                                std::size_t(query.size()) / 4);
        if (ids.size() > 1) {
            ids += ',';
            products += ',';
        }
        ids += QByteArray::number(id);
        products += QByteArray::number(d, 'g', 17);
    }
    ids += '}';
    products += '}';
    return {ids, products};
}
