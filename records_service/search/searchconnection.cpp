/*
 * Opens a read-only SQLite connection and restrains client SQL at two moments: while a statement
 * compiles, the authorizer callback allows or denies its actions and keeps the reason, and while
 * it runs, the progress callback compares the clock with the deadline. Both callbacks receive the
 * connection object as their context, so it lives on the heap and unhooks them before it goes.
 * Connections that share an expiry flag stop together once one of them finds the time up.
 */
#include "searchconnection.h"

#include "boundedfunctions.h"
#include "searchfunctions.h"

#include <cstring>
#include <sqlite3.h>

namespace {

// How many virtual machine steps run between two looks at the clock.
constexpr int progressInterval = 2000;

// The words open the authorizer's refusal messages. A code without a case keeps its number, so
// that the message still tells which action was met.
QString actionName(int action)
{
    switch (action) {
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_TEMP_INDEX:
    case SQLITE_CREATE_TEMP_TABLE:
    case SQLITE_CREATE_TEMP_TRIGGER:
    case SQLITE_CREATE_TEMP_VIEW:
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_VIEW:
    case SQLITE_CREATE_VTABLE:
        return QStringLiteral("CREATE");
    case SQLITE_DROP_INDEX:
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_TEMP_INDEX:
    case SQLITE_DROP_TEMP_TABLE:
    case SQLITE_DROP_TEMP_TRIGGER:
    case SQLITE_DROP_TEMP_VIEW:
    case SQLITE_DROP_TRIGGER:
    case SQLITE_DROP_VIEW:
    case SQLITE_DROP_VTABLE:
        return QStringLiteral("DROP");
    case SQLITE_INSERT:
        return QStringLiteral("INSERT");
    case SQLITE_UPDATE:
        return QStringLiteral("UPDATE");
    case SQLITE_DELETE:
        return QStringLiteral("DELETE");
    case SQLITE_PRAGMA:
        return QStringLiteral("PRAGMA");
    case SQLITE_ATTACH:
        return QStringLiteral("ATTACH");
    case SQLITE_DETACH:
        return QStringLiteral("DETACH");
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
        return QStringLiteral("transaction control");
    case SQLITE_ALTER_TABLE:
        return QStringLiteral("ALTER TABLE");
    case SQLITE_REINDEX:
        return QStringLiteral("REINDEX");
    case SQLITE_ANALYZE:
        return QStringLiteral("ANALYZE");
    case SQLITE_RECURSIVE:
        return QStringLiteral("a recursive query");
    default:
        return QStringLiteral("operation %1").arg(action);
    }
}

} // namespace

tl::expected<std::unique_ptr<SearchConnection>, QString> SearchConnection::open(const QString& path)
{
    auto db = SqliteConnection::open(path, SQLITE_OPEN_READONLY);
    if (!db)
        return tl::unexpected(db.error());
    // The private constructor rules out make_unique.
    std::unique_ptr<SearchConnection> c(new SearchConnection);
    c->m_db = std::move(*db);
    sqlite3* h = c->m_db.handle();
    // A statement that meets a lock waits up to 5000 milliseconds for it before it fails as busy.
    sqlite3_busy_timeout(h, 5000);
    // Scans read pages straight from the mapped file instead of copying them.
    if (auto r = c->m_db.exec("PRAGMA query_only=1; PRAGMA mmap_size=2147418112;"); !r)
        return tl::unexpected(r.error());
    // These settings hold for trusted statements too, which the authorizer lets through unasked.
    sqlite3_db_config(h, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_db_config(h, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(h, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    sqlite3_db_config(h, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(h, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    // Bounds on what one query may build: no value larger than the biggest request
    // body, no attached databases.
    sqlite3_limit(h, SQLITE_LIMIT_LENGTH, 64 * 1024 * 1024);
    sqlite3_limit(h, SQLITE_LIMIT_SQL_LENGTH, 32 * 1024 * 1024);
    sqlite3_limit(h, SQLITE_LIMIT_ATTACHED, 0);
    if (registerSearchFunctions(h) != SQLITE_OK)
        return tl::unexpected(c->m_db.errorMessage());
    // The functions keep the object's bare address, which stays the same when the unique_ptr is
    // moved to the caller.
    const auto stop = [](void* self) { return static_cast<SearchConnection*>(self)->pastDeadline(); };
    if (registerBoundedFunctions(h, stop, c.get()) != SQLITE_OK)
        return tl::unexpected(c->m_db.errorMessage());
    sqlite3_set_authorizer(h, &SearchConnection::authorize, c.get());
    sqlite3_progress_handler(h, progressInterval, &SearchConnection::progress, c.get());
    return c;
}

SearchConnection::~SearchConnection()
{
    // The body runs before the member m_db is destroyed, so no callback can reach this object
    // while the database closes.
    if (m_db) {
        sqlite3_set_authorizer(m_db.handle(), nullptr, nullptr);
        sqlite3_progress_handler(m_db.handle(), 0, nullptr, nullptr);
    }
}

void SearchConnection::setDeadline(Clock::time_point deadline, std::shared_ptr<std::atomic_bool> expired)
{
    m_deadline = deadline;
    m_expired = std::move(expired);
}

void SearchConnection::clearDeadline()
{
    // The farthest time point means no limit, the state a new connection starts in.
    m_deadline = Clock::time_point::max();
    m_expired.reset();
}

// SQLite calls this while it compiles, and SQLITE_DENY makes the whole compile fail. The meaning
// of the arguments depends on the action: for a read the first is the table, for a function call
// the second is the function's name.
int SearchConnection::authorize(void* self, int action, const char* a, const char* b, const char* database,
                                const char*)
{
    auto* c = static_cast<SearchConnection*>(self);
    if (c->m_trusted)
        return SQLITE_OK;
    switch (action) {
    case SQLITE_SELECT:
        return SQLITE_OK;
    case SQLITE_READ:
        // count(*) reads with no database named.
        if (a && sqlite3_stricmp(a, "curriculums") == 0 && (!database || std::strcmp(database, "main") == 0))
            return SQLITE_OK;
        c->refuse(QStringLiteral("reading %1 is not allowed; only the table curriculums can be read")
                      .arg(QString::fromUtf8(a ? a : "?")));
        return SQLITE_DENY;
    case SQLITE_FUNCTION:
        // json_patch merges in time that grows with the product of its arguments' sizes,
        // beyond the reach of the time limit; the searches have no use for it.
        if (b && (sqlite3_stricmp(b, "load_extension") == 0 || sqlite3_stricmp(b, "fts3_tokenizer") == 0 ||
                  sqlite3_stricmp(b, "json_patch") == 0)) {
            c->refuse(QStringLiteral("the function %1 is not allowed").arg(QString::fromUtf8(b)));
            return SQLITE_DENY;
        }
        return SQLITE_OK;
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
        // CREATE and DROP show up as a write to the schema table.
        c->refuse(actionName(action) + QStringLiteral(" on ") + QString::fromUtf8(a ? a : "?") +
                  QStringLiteral(" is not allowed; only SELECT statements can be run"));
        return SQLITE_DENY;
    // Denial is the default, so an action must be named above to be let through; recursive queries
    // end here as well.
    default:
        c->refuse(actionName(action) + QStringLiteral(" is not allowed; only SELECT statements can be run"));
        return SQLITE_DENY;
    }
}

void SearchConnection::refuse(const QString& why)
{
    // The first refusal names the statement best (DROP TABLE is also a DELETE from
    // the schema table, which comes later).
    if (m_refusal.isEmpty())
        m_refusal = why;
}

bool SearchConnection::pastDeadline()
{
    // Either the clock or the shared flag is enough. With a flag, the answer stays true once
    // given, until a new deadline is set or this one is cleared.
    if (Clock::now() < m_deadline && !(m_expired && m_expired->load()))
        return false;
    // Tells the other connections of the same query, which find the flag at their next look.
    if (m_expired)
        m_expired->store(true);
    return true;
}

int SearchConnection::progress(void* self)
{
    // A value other than zero makes SQLite interrupt the running step.
    return static_cast<SearchConnection*>(self)->pastDeadline() ? 1 : 0;
}

void SearchConnection::execTrusted(const char* sql)
{
    m_trusted = true;
    m_db.exec(sql);
    // Trust ends here even if setTrusted had switched it on before the call.
    m_trusted = false;
}
