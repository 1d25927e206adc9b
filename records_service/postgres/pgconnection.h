#pragma once

#include "pgresult.h"

#include <memory>
#include <QByteArray>
#include <QList>
#include <QString>
#include <tl/expected.hpp>

struct pg_conn;

// One libpq connection. Parameters go as text and come back as text, except where
// a call says otherwise; every statement is sent on its own (the extended protocol
// runs one statement at a time).
class PgConnection
{
public:
    // `address`: a postgresql:// URL or key=value text, as libpq reads it; `user`,
    // when given, replaces the one of the address, and so does `targetSessionAttrs`.
    static tl::expected<std::unique_ptr<PgConnection>, QString>
    open(const QByteArray& address, const QByteArray& user = {}, const QByteArray& targetSessionAttrs = {});
    // The value of one setting of an address (empty when it does not say).
    static QByteArray setting(const QByteArray& address, const char* key);
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    pg_conn* handle() const { return m_conn; }
    bool broken() const;
    // False once the server has ended the session (looked at without waiting).
    bool stillThere();
    QString errorMessage() const;
    QByteArray user() const;

    // Simple protocol, for the service's own statements (several may be in one text).
    PgResult exec(const char* sql);
    // Extended protocol: one statement with its parameters (a null QByteArray is NULL);
    // `binaryParameters` marks parameters sent as bytes.
    PgResult execParams(const char* sql, const QList<QByteArray>& parameters,
                        const QList<bool>& binaryParameters = {});

    // The service's own work in one transaction; an error rolls it back.
    template <class F> auto inTransaction(F&& work) -> decltype(work())
    {
        if (PgResult begun = exec("BEGIN"); !begun.ok())
            return tl::unexpected(begun.errorMessage());
        auto result = work();
        if (!result) {
            exec("ROLLBACK");
            return result;
        }
        if (PgResult committed = exec("COMMIT"); !committed.ok())
            return tl::unexpected(committed.errorMessage());
        return result;
    }

private:
    explicit PgConnection(pg_conn* conn)
        : m_conn(conn)
    {}
    pg_conn* m_conn = nullptr;
};
