#pragma once

#include "sqlite/sqliteconnection.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <QString>
#include <tl/expected.hpp>

// A read-only connection for SQL that clients send. Besides SQLite's read-only mode,
// an authorizer lets a statement do nothing but SELECT, read the table `curriculums`
// and call functions (load_extension, fts3_tokenizer and json_patch excepted); a progress
// handler and the bounded built-ins stop a statement past its deadline. The service's own
// statements run trusted.
class SearchConnection
{
public:
    using Clock = std::chrono::steady_clock;

    static tl::expected<std::unique_ptr<SearchConnection>, QString> open(const QString& path);
    ~SearchConnection();
    SearchConnection(const SearchConnection&) = delete;
    SearchConnection& operator=(const SearchConnection&) = delete;

    SqliteConnection& connection() { return m_db; }
    sqlite3* handle() const { return m_db.handle(); }

    // Every statement step past `deadline` is interrupted; `expired` then turns true.
    // The flag may be shared by the connections that work on one query.
    void setDeadline(Clock::time_point deadline, std::shared_ptr<std::atomic_bool> expired);
    void clearDeadline();
    // Whether the deadline has passed (or another connection of the query found so);
    // asked by the progress handler and by the functions that run long on their own.
    bool pastDeadline();

    // While trusted, the authorizer lets everything through (the service's own
    // statements: transactions, row counts).
    void setTrusted(bool trusted) { m_trusted = trusted; }
    // Runs one of the service's own statements (BEGIN, COMMIT) trusted.
    void execTrusted(const char* sql);

    // Why the authorizer refused the last statement it refused, or empty.
    const QString& refusal() const { return m_refusal; }
    void clearRefusal() { m_refusal.clear(); }

private:
    SearchConnection() = default;
    static int authorize(void* self, int action, const char* a, const char* b, const char* database,
                         const char* trigger);
    static int progress(void* self);
    void refuse(const QString& why);

    SqliteConnection m_db;
    bool m_trusted = false;
    QString m_refusal;
    Clock::time_point m_deadline = Clock::time_point::max();
    std::shared_ptr<std::atomic_bool> m_expired;
};
