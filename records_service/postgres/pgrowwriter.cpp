/*
 * Writes the rows of a search into a JSON text and counts rows and bytes over the whole reply.
 * append() adds to the caller's buffer; when the caller empties it, handedOut() has to be told, or
 * size() loses those bytes and the byte budget no longer covers the reply. The brackets around the
 * rows are left to the caller.
 */
#include "pgrowwriter.h"

#include "common/jsonbytewriter.h"

#include <libpq-fe.h>

namespace {

// PostgreSQL's type numbers of the columns a search can give.
constexpr Oid boolOid = 16;
constexpr Oid byteaOid = 17;
constexpr Oid int8Oid = 20;
constexpr Oid int2Oid = 21;
constexpr Oid int4Oid = 23;
constexpr Oid float4Oid = 700;
constexpr Oid float8Oid = 701;
constexpr Oid numericOid = 1700;

} // namespace

PgRowWriter::PgRowWriter(const QStringList& names, const SearchLimits& limits)
    : m_columns(rowMembers(names))
    , m_scoreColumn(scoreColumn(names))
    , m_limits(limits)
{}

std::optional<SearchError> PgRowWriter::append(const PgResult& row, QByteArray& out)
{
    // Comes before the budget and the comma, so a row left out neither counts nor leaves a stray
    // comma.
    if (m_scoreColumn >= 0 && row.isNull(0, m_scoreColumn))
        return std::nullopt;
    if (m_rows >= m_limits.maxRows)
        return SearchError::tooManyRowsFor(m_limits.maxRows);
    out += m_rows++ ? ",{" : "{";
    bool first = true;
    for (const RowMember& column : m_columns) {
        if (!first)
            out += ',';
        first = false;
        out += column.key;
        const int i = column.index;
        if (row.isNull(0, i)) {
            out += "null";
            continue;
        }
        const QByteArrayView text = row.bytes(0, i);
        switch (PQftype(row.get(), i)) {
        case boolOid:
            out += text == "t" ? '1' : '0';
            break;
        case int2Oid:
        case int4Oid:
        case int8Oid:
            JsonByteWriter::appendNumber(out, text.toLongLong());
            break;
        case float4Oid:
        case float8Oid:
        case numericOid:
            JsonByteWriter::appendNumber(out, text.toDouble());
            break;
        case byteaOid:
            out += '[';
            JsonByteWriter::appendByteNumbers(out, row.binary(0, i));
            out += ']';
            break;
        default:
            // CV data that appendObjectText() does not take goes out as a plain string.
            if (!column.isCVData || !JsonByteWriter::appendObjectText(out, text))
                JsonByteWriter::appendUtf8String(out, text);
        }
    }
    out += '}';
    // Checked with the row already in `out`: 80 bytes handed out and 30 in `out` break a budget of
    // 100.
    if (size(out) > m_limits.maxReplyBytes)
        return SearchError::tooLargeFor(m_limits.maxReplyBytes);
    return std::nullopt;
}
