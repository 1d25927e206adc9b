#pragma once

#include <memory>
#include <mutex>
#include <vector>

class PgConnection;

// The idle connections of one role, kept for the next caller. A connection comes back
// only when it is sound and outside any transaction, so whoever takes it starts clean.
class PgConnectionPool
{
public:
    ~PgConnectionPool();

    // An idle connection the server still holds, or none.
    std::unique_ptr<PgConnection> takeIdle();
    void giveBack(std::unique_ptr<PgConnection> connection);

private:
    std::mutex m_mutex;
    std::vector<std::unique_ptr<PgConnection>> m_idle;
};
