/*
 * Owns a prepared statement and converts between Qt and SQLite values. A run binds its parameters,
 * counted from 1, steps, and reads the columns of the current row, counted from 0; a reset makes
 * the statement ready for another run.
 */
#include "sqlitestatement.h"

#include <sqlite3.h>

void SqliteStatement::Finalizer::operator()(sqlite3_stmt* stmt) const
{
    sqlite3_finalize(stmt);
}

SqliteStatement::SqliteStatement(sqlite3_stmt* stmt)
    : m_stmt(stmt)
{}

void SqliteStatement::bind(int index, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 is gone when this
    // method returns.
    sqlite3_bind_text64(m_stmt.get(), index, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT,
                        SQLITE_UTF8);
}

void SqliteStatement::bind(int index, const QByteArray& blob)
{
    // A null QByteArray would bind NULL; an empty one must stay an empty blob.
    static const char empty = 0;
    sqlite3_bind_blob64(m_stmt.get(), index, blob.isNull() ? &empty : blob.constData(),
                        sqlite3_uint64(blob.size()), SQLITE_TRANSIENT);
}

void SqliteStatement::bind(int index, qint64 value)
{
    sqlite3_bind_int64(m_stmt.get(), index, value);
}

void SqliteStatement::bindNull(int index)
{
    sqlite3_bind_null(m_stmt.get(), index);
}

// Returns SQLite's own code: SQLITE_ROW while there is a row to read, SQLITE_DONE at the end,
// otherwise an error.
int SqliteStatement::step()
{
    return sqlite3_step(m_stmt.get());
}

void SqliteStatement::reset()
{
    sqlite3_reset(m_stmt.get());
    // Resetting alone keeps the bound values. Once cleared, a parameter left unbound in the next
    // run is NULL and not the earlier value.
    sqlite3_clear_bindings(m_stmt.get());
}

int SqliteStatement::columnType(int index) const
{
    return sqlite3_column_type(m_stmt.get(), index);
}

QString SqliteStatement::columnText(int index) const
{
    // The text is fetched before its length, since fetching may convert the value: the number 42
    // becomes "42", two bytes. A NULL column gives a null QString.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt.get(), index));
    return QString::fromUtf8(text, sqlite3_column_bytes(m_stmt.get(), index));
}

QByteArray SqliteStatement::columnBlob(int index) const
{
    const auto* blob = static_cast<const char*>(sqlite3_column_blob(m_stmt.get(), index));
    const int size = sqlite3_column_bytes(m_stmt.get(), index);
    // SQLite returns a null pointer for NULL and for a zero-length blob; both become an empty,
    // non-null array, and only columnType tells them apart.
    return blob ? QByteArray(blob, size) : QByteArray("");
}

qint64 SqliteStatement::columnInt64(int index) const
{
    return sqlite3_column_int64(m_stmt.get(), index);
}

double SqliteStatement::columnDouble(int index) const
{
    return sqlite3_column_double(m_stmt.get(), index);
}
