#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <vector>

// Every stored vector once more, as float32 in memory, for ranking without reading
// SQLite's pages. Readers take no lock and never wait for a writer: slots are only
// appended, in blocks that never move, and a slot is retired, never changed.
//
// What a reader sees is a superset of the (rowid, vector) pairs of its SQLite
// snapshot, provided it takes `view()` in two halves around the start of the snapshot
// (see View): a slot is appended before the commit that stores its vector, and retired
// only after the commit that drops it, stamped with a commit number taken after that
// commit. So a ranking over the view finds every row of the snapshot with its own
// vector, and some rows of other snapshots, which the reader checks against SQLite.
class VectorStore
{
public:
    static constexpr std::size_t blockRows = 4096;

    VectorStore();
    ~VectorStore();
    VectorStore(const VectorStore&) = delete;
    VectorStore& operator=(const VectorStore&) = delete;

    struct View
    {
        std::uint64_t stamp = 0; // read before the snapshot starts
        std::size_t length = 0;  // slots; read after it has started
        std::size_t dimensions = 0;
    };
    // Before the snapshot starts.
    std::uint64_t stamp() const { return m_commits.load(std::memory_order_acquire); }
    // After it has started.
    View view(std::uint64_t stamp) const;
    // True while the stored vectors are still being read, and when some stored vector is
    // not of the common length or not whole floats: a ranking from here would not meet
    // SQLite's NULLs and errors for them.
    bool hasIrregular() const { return m_irregular.load(std::memory_order_acquire) > 0; }
    // The largest length of a stored vector, for bounding the ranking's error.
    float maxNorm() const { return m_maxNorm.load(std::memory_order_acquire); }

    // Calls `each(rowid, floats)` for the live slots of [from, to) in the view.
    template <class F> void forEach(const View& view, std::size_t from, std::size_t to, F&& each) const
    {
        for (std::size_t slot = from; slot < to;) {
            const Block* block = m_blocks[slot / blockRows].load(std::memory_order_acquire);
            const std::size_t end = std::min(to, (slot / blockRows + 1) * blockRows);
            for (; slot < end; ++slot) {
                const std::size_t i = slot % blockRows;
                const std::uint64_t retired = block->retiredAt[i].load(std::memory_order_relaxed);
                if (retired != 0 && retired <= view.stamp)
                    continue;
                each(block->rowid[i], block->floats.get() + i * view.dimensions);
            }
        }
    }

    // Until then nothing is ranked from here: the stored vectors are still being read.
    void setReady() { m_irregular.fetch_sub(loading, std::memory_order_acq_rel); }
    // For good: the stored vectors could not all be read.
    void giveUp() { m_irregular.fetch_add(loading, std::memory_order_acq_rel); }

    // The writer's side, called with the database's write lock held.
    // What one transaction does to the vectors, in its order: a row's vector stored
    // (an empty blob: none), or a row's vectors dropped.
    struct Change
    {
        struct Step
        {
            std::int64_t rowid = 0;
            bool drop = false;
            QByteArray blob;
        };
        QList<Step> steps;
        void store(std::int64_t rowid, const QByteArray& blob) { steps.append({rowid, false, blob}); }
        void drop(std::int64_t rowid) { steps.append({rowid, true, {}}); }
    };
    // Before the commit: the new slots become visible (and are checked by readers).
    void prepare(const Change& change);
    // After the commit: what it dropped is retired from the next stamp on.
    void committed(const Change& change);
    // After a failed commit: the prepared slots are retired at once.
    void rolledBack(const Change& change);

private:
    struct Block
    {
        std::unique_ptr<float[]> floats;
        std::int64_t rowid[blockRows];
        std::atomic<std::uint64_t> retiredAt[blockRows];
    };
    std::size_t append(std::int64_t rowid, QByteArrayView blob);
    bool isRegular(QByteArrayView blob);
    void retireSlot(std::size_t slot, std::uint64_t stamp);

    static constexpr std::size_t maxBlocks = 1 << 16;
    std::unique_ptr<std::atomic<Block*>[]> m_blocks;
    std::atomic<std::size_t> m_slots{0};
    std::atomic<std::size_t> m_dimensions{0};
    std::atomic<std::uint64_t> m_commits{1};
    static constexpr int loading = 1 << 29;
    std::atomic<int> m_irregular{loading};
    std::atomic<float> m_maxNorm{0};

    // The writer's own bookkeeping.
    QHash<std::int64_t, std::vector<std::size_t>> m_slotsOfRow;
    QHash<std::int64_t, int> m_irregularRows;
    std::vector<std::size_t> m_preparedSlots; // one per regular stored step, in order
    int m_preparedIrregular = 0;
};
