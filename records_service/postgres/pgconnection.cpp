#include "pgconnection.h"

#include "storage/recordstorage.h"

#include <libpq-fe.h>
#include <poll.h>
#include <vector>

tl::expected<std::unique_ptr<PgConnection>, QString> PgConnection::open(const QByteArray& address,
                                                                        const QByteArray& user)
{
    std::vector<const char*> keys{"dbname", "application_name"};
    std::vector<const char*> values{address.constData(), "quenda-records"};
    if (!user.isEmpty()) {
        keys.push_back("user");
        values.push_back(user.constData());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    pg_conn* conn = PQconnectdbParams(keys.data(), values.data(), 1);
    if (!conn)
        return tl::unexpected(QStringLiteral("out of memory"));
    if (PQstatus(conn) != CONNECTION_OK) {
        const QString message =
            unreachableDatabase() + QStringLiteral(": ") + QString::fromUtf8(PQerrorMessage(conn)).trimmed();
        PQfinish(conn);
        return tl::unexpected(message);
    }
    std::unique_ptr<PgConnection> c(new PgConnection(conn));
    // Texts go both ways as UTF-8; numbers are written so that they read back as the
    // same doubles.
    PgResult set = c->exec("SET client_encoding = 'UTF8'; SET extra_float_digits = 3");
    if (!set.ok())
        return tl::unexpected(set.errorMessage());
    return c;
}

PgConnection::~PgConnection()
{
    if (m_conn)
        PQfinish(m_conn);
}

bool PgConnection::broken() const
{
    return PQstatus(m_conn) != CONNECTION_OK;
}

QString PgConnection::errorMessage() const
{
    return QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
}

QByteArray PgConnection::user() const
{
    return QByteArray(PQuser(m_conn));
}

PgResult PgConnection::exec(const char* sql)
{
    PgResult r(PQexec(m_conn, sql));
    r.setConnectionLost(broken());
    return r;
}

bool PgConnection::stillThere()
{
    // A server that ended the session (a failover, a restart) has said so on the socket.
    // Its last words first, then the end of the stream.
    for (int look = 0; look < 3 && !broken(); ++look) {
        pollfd p{PQsocket(m_conn), POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0)
            break;
        if (!PQconsumeInput(m_conn))
            break;
    }
    return !broken();
}

PgResult PgConnection::execParams(const char* sql, const QList<QByteArray>& parameters,
                                  const QList<bool>& binaryParameters)
{
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    for (qsizetype i = 0; i < parameters.size(); ++i) {
        const QByteArray& p = parameters[i];
        values.push_back(p.isNull() ? nullptr : p.constData());
        lengths.push_back(int(p.size()));
        formats.push_back(i < binaryParameters.size() && binaryParameters[i] ? 1 : 0);
    }
    PgResult r(PQexecParams(m_conn, sql, int(values.size()), nullptr, values.data(), lengths.data(),
                            formats.data(), 0));
    r.setConnectionLost(broken());
    return r;
}
