#pragma once

#include "sqlitestatement.h"

#include <memory>
#include <QString>
#include <tl/expected.hpp>

struct sqlite3;

// One SQLite connection, closed when it goes. Not for use by two threads at once.
class SqliteConnection
{
public:
    // `flags` as for sqlite3_open_v2; SQLITE_OPEN_NOMUTEX is added, the callers
    // serialise their own use.
    static tl::expected<SqliteConnection, QString> open(const QString& path, int flags);

    SqliteConnection() = default;
    sqlite3* handle() const { return m_db.get(); }
    explicit operator bool() const { return bool(m_db); }

    tl::expected<void, QString> exec(const char* sql);
    tl::expected<SqliteStatement, QString> prepare(const QString& sql);
    // SQLite's message for the last error; for a damaged file it names the file.
    QString errorMessage() const;
    // Whether the last error was a damaged (corrupt or foreign) database file.
    bool isDamaged() const;
    // Whether an error message from errorMessage() reports a damaged file.
    static bool namesDamage(const QString& message);
    void close() { m_db.reset(); }

private:
    struct Closer
    {
        void operator()(sqlite3* db) const;
    };
    std::unique_ptr<sqlite3, Closer> m_db;
};
