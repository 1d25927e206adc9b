#pragma once

#include <chrono>
#include <limits>
#include <QtGlobal>

// What one search may take: time, rows, reply bytes, and how its work is shared out.
struct SearchLimits
{
    std::chrono::milliseconds timeLimit{5000};
    // Rows are not counted by default: the byte budget is the cap, far beyond the
    // answer of any team's table (a structured search over 100,000 résumés that
    // matches 30% of them takes under 100 MB).
    int maxRows = std::numeric_limits<int>::max();
    // The JSON text of the rows; each blob byte is a number, so big blobs reach it fast.
    qint64 maxReplyBytes = 128 * 1024 * 1024;
    // Answers up to this size are made whole. A longer one is only counted to its end
    // (so that the budget refuses it before anything is sent), then read again from the
    // same snapshot and handed out piece by piece: the memory stays flat however long.
    qint64 maxWholeReplyBytes = 4 * 1024 * 1024;
    // Top-n searches over at least this many rows are ranked in parallel.
    qint64 parallelMinRows = 4096;
    qint64 rowsPerPartition = 2048;
    int scanThreads = 0; // 0: one per processor, at most 8
    bool twoStep = true; // answer top-n searches in two steps (see TopKPlan)
    // How a semantic search with conditions meets them (see VectorTopKRun): as the
    // estimate says, or always one way, for tests that compare the two.
    enum class VectorPlan
    {
        chosen,
        rankFirst,
        filterFirst
    };
    VectorPlan vectorPlan = VectorPlan::chosen;
};
