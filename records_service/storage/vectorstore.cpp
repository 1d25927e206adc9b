/*
 * Keeps the in-memory copy of the vectors in step with database transactions. The writer calls
 * prepare() before a commit, which appends slots, and then either committed(), which retires what
 * was dropped and advances the stamp, or rolledBack(), which retires the prepared slots. Readers
 * follow the atomics without a lock, so data is written first and the counter that reveals it is
 * stored last, with release order.
 */
#include "vectorstore.h"

#include "vectorblob.h"

#include <cmath>
#include <cstring>

VectorStore::VectorStore()
    : m_blocks(new std::atomic<Block*>[maxBlocks])
{
    for (std::size_t i = 0; i < maxBlocks; ++i)
        m_blocks[i].store(nullptr, std::memory_order_relaxed);
}

VectorStore::~VectorStore()
{
    for (std::size_t i = 0; i < maxBlocks; ++i)
        delete m_blocks[i].load(std::memory_order_relaxed);
}

VectorStore::View VectorStore::view(std::uint64_t stamp) const
{
    View v;
    v.stamp = stamp;
    // Length before dimensions: the writer sets the dimensions before it publishes the first slot,
    // so a length above zero comes with dimensions that are set.
    v.length = m_slots.load(std::memory_order_acquire);
    v.dimensions = m_dimensions.load(std::memory_order_acquire);
    return v;
}

bool VectorStore::isRegular(QByteArrayView blob)
{
    if (blob.isEmpty() || blob.size() % 4 != 0)
        return false;
    const std::size_t count = std::size_t(blob.size()) / 4;
    std::size_t dimensions = m_dimensions.load(std::memory_order_relaxed);
    // The first blob of whole floats fixes the common length: 3072 bytes make it 768, and a later
    // blob of 2048 bytes is irregular.
    if (dimensions == 0 && m_slots.load(std::memory_order_relaxed) == 0) {
        dimensions = count;
        m_dimensions.store(count, std::memory_order_release);
    }
    return count == dimensions;
}

std::size_t VectorStore::append(std::int64_t rowid, QByteArrayView blob)
{
    const std::size_t dimensions = m_dimensions.load(std::memory_order_relaxed);
    const std::size_t slot = m_slots.load(std::memory_order_relaxed);
    // Slot 5000 falls in block 1 at index 904.
    const std::size_t b = slot / blockRows;
    // Retired slots are not reused, so they count towards this limit too.
    if (b >= maxBlocks)
        std::abort();
    Block* block = m_blocks[b].load(std::memory_order_relaxed);
    if (!block) {
        block = new Block;
        block->floats.reset(new float[blockRows * dimensions]);
        for (auto& r : block->retiredAt)
            r.store(0, std::memory_order_relaxed);
        m_blocks[b].store(block, std::memory_order_release);
    }
    const std::size_t i = slot % blockRows;
    float* out = block->floats.get() + i * dimensions;
    const std::vector<float> values = vectorblob::unpack(blob);
    std::memcpy(out, values.data(), dimensions * sizeof(float));
    double squares = 0;
    for (const float v : values)
        squares += double(v) * double(v);
    // Raised slightly so that rounding to float cannot bring it below the true length; maxNorm()
    // has to stay an upper bound. Retiring a slot does not lower it.
    const auto norm = float(std::sqrt(squares) * (1 + 1e-6));
    if (norm > m_maxNorm.load(std::memory_order_relaxed))
        m_maxNorm.store(norm, std::memory_order_release);
    block->rowid[i] = rowid;
    block->retiredAt[i].store(0, std::memory_order_relaxed);
    // Publishes the slot: its floats, row id and block must all be in place by now.
    m_slots.store(slot + 1, std::memory_order_release);
    return slot;
}

void VectorStore::retireSlot(std::size_t slot, std::uint64_t stamp)
{
    Block* block = m_blocks[slot / blockRows].load(std::memory_order_relaxed);
    block->retiredAt[slot % blockRows].store(stamp, std::memory_order_release);
}

void VectorStore::prepare(const Change& change)
{
    m_preparedSlots.clear();
    m_preparedIrregular = 0;
    for (const Change::Step& step : change.steps) {
        if (step.drop || step.blob.isNull())
            continue;
        if (isRegular(step.blob)) {
            m_preparedSlots.push_back(append(step.rowid, step.blob));
        } else {
            // Counted before the commit, so that no reader of it misses it.
            ++m_preparedIrregular;
            m_irregular.fetch_add(1, std::memory_order_acq_rel);
        }
    }
}

void VectorStore::committed(const Change& change)
{
    // The count starts at 1, so the first commit retires with stamp 2. A reader holding stamp 1
    // still sees those slots; one holding 2 skips them.
    const std::uint64_t stamp = m_commits.load(std::memory_order_relaxed) + 1;
    std::size_t next = 0;
    for (const Change::Step& step : change.steps) {
        if (step.drop) {
            const auto held = m_slotsOfRow.find(step.rowid);
            if (held != m_slotsOfRow.end()) {
                // Steps run in order, so a drop followed by a store of the same row retires the
                // old slots and leaves the new one.
                for (const std::size_t slot : *held)
                    retireSlot(slot, stamp);
                m_slotsOfRow.erase(held);
            }
            if (const int irregular = m_irregularRows.take(step.rowid))
                m_irregular.fetch_sub(irregular, std::memory_order_acq_rel);
        } else if (!step.blob.isNull()) {
            // Same steps and same test as in prepare(), so the prepared slots are matched by
            // position.
            if (isRegular(step.blob))
                m_slotsOfRow[step.rowid].push_back(m_preparedSlots[next++]);
            else
                ++m_irregularRows[step.rowid];
        }
    }
    m_preparedSlots.clear();
    m_preparedIrregular = 0;
    // Last, so that a reader who gets this stamp also sees the retirements made under it.
    m_commits.store(stamp, std::memory_order_release);
}

void VectorStore::rolledBack(const Change&)
{
    // Stamp 1 is below every reader's stamp: these slots are never live again.
    for (const std::size_t slot : m_preparedSlots)
        retireSlot(slot, 1);
    // The per-row tables are filled in committed(), so they need no undoing here.
    m_irregular.fetch_sub(m_preparedIrregular, std::memory_order_acq_rel);
    m_preparedSlots.clear();
    m_preparedIrregular = 0;
}
