/*
 * Owns a SQLite handle and turns failed calls into messages. Opening gives a connection, which
 * then runs SQL directly or prepares statements. Error details live in the handle, so they are
 * read straight after the failing call, before another one replaces them.
 */
#include "sqliteconnection.h"

#include <sqlite3.h>

void SqliteConnection::Closer::operator()(sqlite3* db) const
{
    // The v2 form lets statements outlive the connection: the handle is freed once the last of
    // them is finalized.
    sqlite3_close_v2(db);
}

tl::expected<SqliteConnection, QString> SqliteConnection::open(const QString& path, int flags)
{
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    SqliteConnection connection;
    // SQLite usually returns a handle even when opening fails, and it must still be closed, so it
    // is owned before rc is tested. Without a handle, the message comes from the code alone.
    connection.m_db.reset(db);
    if (rc != SQLITE_OK) {
        const QString message =
            db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        return tl::unexpected(message);
    }
    sqlite3_extended_result_codes(db, 1);
    return connection;
}

tl::expected<void, QString> SqliteConnection::exec(const char* sql)
{
    char* error = nullptr;
    if (sqlite3_exec(m_db.get(), sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const QString message = QString::fromUtf8(error ? error : sqlite3_errmsg(m_db.get()));
        // SQLite allocated this text; it is freed only after the copy into message.
        sqlite3_free(error);
        return tl::unexpected(message);
    }
    return {};
}

tl::expected<SqliteStatement, QString> SqliteConnection::prepare(const QString& sql)
{
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(m_db.get(), utf8.constData(), int(utf8.size()), &stmt, nullptr) != SQLITE_OK)
        return tl::unexpected(errorMessage());
    return SqliteStatement(stmt);
}

QString SqliteConnection::errorMessage() const
{
    const QString message = QString::fromUtf8(sqlite3_errmsg(m_db.get()));
    if (!isDamaged())
        return message;
    const char* file = sqlite3_db_filename(m_db.get(), "main");
    return QStringLiteral("the database file %1 is damaged (%2)")
        .arg(QString::fromUtf8(file ? file : ""), message);
}

bool SqliteConnection::namesDamage(const QString& message)
{
    // Matches the wording built in errorMessage(), so the two must change together.
    return message.startsWith(u"the database file ") && message.contains(u" is damaged (");
}

bool SqliteConnection::isDamaged() const
{
    // Extended codes are on, and their low byte is the primary code: SQLITE_CORRUPT_INDEX, 779,
    // gives 11, SQLITE_CORRUPT.
    const int code = sqlite3_errcode(m_db.get()) & 0xff;
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}
