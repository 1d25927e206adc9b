/*
 * Owns one sqlite3_stmt and offers binding and column reading in Qt types over it. A statement can
 * be moved but not copied; a default-made one tests false and has a null handle.
 */
#pragma once

#include <memory>
#include <QByteArray>
#include <QString>

struct sqlite3_stmt;

// A prepared statement, finalized when it goes.
class SqliteStatement
{
public:
    SqliteStatement() = default;
    explicit SqliteStatement(sqlite3_stmt* stmt);

    sqlite3_stmt* handle() const { return m_stmt.get(); }
    explicit operator bool() const { return bool(m_stmt); }

    void bind(int index, const QString& text);
    void bind(int index, const QByteArray& blob);
    void bind(int index, qint64 value);
    void bindNull(int index);

    int step(); // the SQLite result code
    void reset();

    int columnType(int index) const;
    QString columnText(int index) const;
    QByteArray columnBlob(int index) const;
    qint64 columnInt64(int index) const;
    double columnDouble(int index) const;

private:
    struct Finalizer
    {
        // unique_ptr calls this only for a non-null pointer, so an empty statement finalizes
        // nothing.
        void operator()(sqlite3_stmt* stmt) const;
    };
    std::unique_ptr<sqlite3_stmt, Finalizer> m_stmt;
};
