/*
 * Turns a libpq result into Qt values and frees it with PQclear when its object goes or takes over
 * another by move. Without a result the counts are 0 and ok() is false, so a caller asks ok()
 * before it reads cells. text() and integer() read through bytes(), whose view points into the
 * result and ends with it.
 */
#include "pgresult.h"

#include "storage/recordstorage.h"

#include <libpq-fe.h>

PgResult::~PgResult()
{
    if (m_result)
        PQclear(m_result);
}

PgResult& PgResult::operator=(PgResult&& other) noexcept
{
    if (this != &other) {
        if (m_result)
            PQclear(m_result);
        m_result = std::exchange(other.m_result, nullptr);
        m_lost = other.m_lost;
    }
    return *this;
}

bool PgResult::ok() const
{
    if (!m_result)
        return false;
    const ExecStatusType status = PQresultStatus(m_result);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_SINGLE_TUPLE ||
           status == PGRES_COPY_OUT || status == PGRES_COPY_IN;
}

int PgResult::rows() const
{
    return m_result ? PQntuples(m_result) : 0;
}

int PgResult::columns() const
{
    return m_result ? PQnfields(m_result) : 0;
}

bool PgResult::isNull(int row, int column) const
{
    return PQgetisnull(m_result, row, column) != 0;
}

QByteArrayView PgResult::bytes(int row, int column) const
{
    return QByteArrayView(PQgetvalue(m_result, row, column), PQgetlength(m_result, row, column));
}

QString PgResult::text(int row, int column) const
{
    return QString::fromUtf8(bytes(row, column));
}

qint64 PgResult::integer(int row, int column) const
{
    return bytes(row, column).toLongLong();
}

QByteArray PgResult::binary(int row, int column) const
{
    // A NULL column comes out empty as well; isNull() tells the two apart. The decoded bytes are
    // libpq's own allocation, so they are copied and given back with PQfreemem.
    size_t length = 0;
    unsigned char* raw =
        PQunescapeBytea(reinterpret_cast<const unsigned char*>(PQgetvalue(m_result, row, column)), &length);
    if (!raw)
        return {};
    QByteArray out(reinterpret_cast<const char*>(raw), qsizetype(length));
    PQfreemem(raw);
    return out;
}

int PgResult::affected() const
{
    // PQcmdTuples gives an empty string for a command that counts no rows, which toInt() makes 0.
    return m_result ? QByteArray(PQcmdTuples(m_result)).toInt() : 0;
}

QByteArray PgResult::sqlState() const
{
    // 08006 is SQLSTATE's connection failure: a missing result must not read as the empty state of
    // success.
    if (!m_result)
        return QByteArrayLiteral("08006");
    const char* state = PQresultErrorField(m_result, PG_DIAG_SQLSTATE);
    return state ? QByteArray(state) : QByteArray();
}

QString PgResult::errorMessage() const
{
    QString message = QStringLiteral("no result from the server");
    if (m_result) {
        const char* primary = PQresultErrorField(m_result, PG_DIAG_MESSAGE_PRIMARY);
        message = QString::fromUtf8(primary ? primary : PQresultErrorMessage(m_result)).trimmed();
    }
    if (m_lost || !m_result)
        return unreachableDatabase() + QStringLiteral(": ") + message;
    return message;
}
