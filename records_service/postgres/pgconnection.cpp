#include "pgconnection.h"

#include "storage/recordstorage.h"

#include <cstring>
#include <libpq-fe.h>
#include <poll.h>
#include <vector>

QByteArray PgConnection::setting(const QByteArray& address, const char* key)
{
    QByteArray value;
    PQconninfoOption* options = PQconninfoParse(address.constData(), nullptr);
    for (PQconninfoOption* o = options; o && o->keyword; ++o) {
        if (std::strcmp(o->keyword, key) == 0 && o->val)
            value = o->val;
    }
    PQconninfoFree(options);
    return value;
}

tl::expected<std::unique_ptr<PgConnection>, QString>
PgConnection::open(const QByteArray& address, const QByteArray& user, const QByteArray& targetSessionAttrs)
{
    // Before the address, so that what the address says wins. A server that vanishes
    // without a word (a cut link, a machine powered off) must not hold a call for the
    // hours TCP would wait: the host is given up after 3 s of connecting, and a session
    // after about 6 s in which the server acknowledged nothing (the kernel answers the
    // probes of a server that is only busy), so that the call is answered 503 and the
    // next one connects to whichever host is the primary.
    std::vector<const char*> keys{
        "connect_timeout",  "keepalives",       "keepalives_idle", "keepalives_interval",
        "keepalives_count", "tcp_user_timeout", "dbname",          "application_name"};
    std::vector<const char*> values{"3", "1", "3", "1", "3", "6000", address.constData(), "quenda-records"};
    if (!user.isEmpty()) {
        keys.push_back("user");
        values.push_back(user.constData());
    }
    if (!targetSessionAttrs.isEmpty()) {
        keys.push_back("target_session_attrs");
        values.push_back(targetSessionAttrs.constData());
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
