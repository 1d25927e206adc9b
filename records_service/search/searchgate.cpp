/*
 * Counts the searches that hold a place and lets one piece of work run while that count is zero.
 * One mutex guards the count, the draining flag and the list of streams, and one condition
 * variable wakes both searches waiting to enter and work waiting for them to end. Each successful
 * enter needs exactly one leave, or the work would wait for ever.
 */
#include "searchgate.h"

bool SearchGate::enter(Clock::time_point deadline)
{
    std::unique_lock lock(m_mutex);
    // On a timeout nothing has been counted, so the caller must not call leave.
    if (!m_changed.wait_until(lock, deadline, [this] { return !m_draining; }))
        return false;
    ++m_running;
    return true;
}

void SearchGate::leave(const SearchStream::State* stream)
{
    {
        std::lock_guard lock(m_mutex);
        --m_running;
        // Matched by raw address, because a state being destroyed can no longer be locked through
        // its weak pointer.
        if (stream)
            std::erase_if(m_streams, [stream](const auto& s) { return s.first == stream; });
    }
    m_changed.notify_all();
}

void SearchGate::track(const std::shared_ptr<SearchStream::State>& stream)
{
    std::lock_guard lock(m_mutex);
    m_streams.emplace_back(stream.get(), stream);
}

void SearchGate::notify()
{
    m_changed.notify_all();
}

void SearchGate::runWithoutSearches(const std::function<void()>& work)
{
    {
        std::unique_lock lock(m_mutex);
        // A second caller waits here for the first to finish, so the works run one after another.
        m_changed.wait(lock, [this] { return !m_draining; });
        m_draining = true;
        while (m_running > 0) {
            // A stream whose reader is slow, or gone without closing it, is closed here at
            // its limit if nowhere else.
            const auto now = Clock::now();
            auto soonest = Clock::time_point::max();
            std::vector<std::shared_ptr<SearchStream::State>> overdue;
            for (const auto& [raw, weak] : m_streams) {
                if (auto stream = weak.lock()) {
                    if (stream->deadline <= now)
                        overdue.push_back(std::move(stream));
                    else
                        soonest = std::min(soonest, stream->deadline);
                }
            }
            if (!overdue.empty()) {
                // closeLocked calls leave, which takes this mutex. Holding it here would deadlock,
                // also with a stream that has its own mutex and is about to leave.
                lock.unlock();
                for (const auto& stream : overdue) {
                    std::lock_guard closing(stream->mutex);
                    stream->closeLocked(SearchError::timeLimitPassed(stream->limits.timeLimit));
                }
                overdue.clear();
                lock.lock();
                // Count and list may have changed while unlocked, so both are read afresh.
                continue;
            }
            if (soonest == Clock::time_point::max())
                m_changed.wait(lock);
            else
                m_changed.wait_until(lock, soonest);
        }
    }
    work();
    {
        std::lock_guard lock(m_mutex);
        m_draining = false;
    }
    m_changed.notify_all();
}
