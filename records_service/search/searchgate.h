#pragma once

#include "searchconnection.h"
#include "searchstream.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// The searches running, each holding a snapshot, and the streams among them; the
// checkpoint that restarts the write-ahead log waits here until none is left. Shared
// with the streams, which may outlive the engine.
class SearchGate
{
public:
    using Clock = SearchConnection::Clock;

    // Takes a place among the running searches, waiting while a checkpoint holds new
    // ones back; false when that wait passed `deadline`.
    bool enter(Clock::time_point deadline);
    // Gives the place back (the stream's, when a stream held it).
    void leave(const SearchStream::State* stream = nullptr);
    // A stream now holds its search's place: a checkpoint closes it at its limit.
    void track(const std::shared_ptr<SearchStream::State>& stream);
    // Wakes a waiting checkpoint: a stream it waits for has a deadline now.
    void notify();
    // Runs `work` while no search holds a snapshot: waits for those running (each ends
    // within its limit; a stream still open at its limit is closed) and holds new ones
    // back meanwhile.
    void runWithoutSearches(const std::function<void()>& work);

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_running = 0;
    bool m_draining = false;
    std::vector<std::pair<const SearchStream::State*, std::weak_ptr<SearchStream::State>>> m_streams;
};
