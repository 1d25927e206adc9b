/*
 * Turns result rows into a growing JSON array and holds its size against one budget, adding the
 * bytes in hand to those already taken or dropped. The constructor fixes the columns and opens the
 * array, append adds an object for a row, and take closes the array; in between a caller may take
 * pieces or switch to mere counting. After an outcome other than ok the text may end inside an
 * object.
 */
#include "rowwriter.h"

#include "common/jsonbytewriter.h"
#include "searchconnection.h"

#include <algorithm>
#include <sqlite3.h>

namespace {

// While only counting, the text made is dropped every so often.
constexpr qint64 countedBytes = 1 << 20;
// A blob is written a megabyte at a time, the budget and the deadline looked at in between.
constexpr qint64 blobStride = 1 << 20;

} // namespace

RowWriter::RowWriter(sqlite3_stmt* stmt, SearchConnection& connection, int maxRows, qint64 maxBytes)
    : m_connection(connection)
    , m_maxRows(maxRows)
    , m_maxBytes(maxBytes)
{
    QStringList names;
    for (int i = 0, n = sqlite3_column_count(stmt); i < n; ++i)
        names.append(QString::fromUtf8(sqlite3_column_name(stmt, i)));
    m_columns = rowMembers(names);
    m_scoreColumn = scoreColumn(names);
    m_out += '[';
}

RowWriter::Outcome RowWriter::append(sqlite3_stmt* stmt)
{
    // A row left out returns before the row limit is looked at, so it uses up none of it.
    if (m_scoreColumn >= 0 && sqlite3_column_type(stmt, m_scoreColumn) == SQLITE_NULL)
        return Outcome::ok;
    // With a limit of 2, the third kept row gives an error; the answer is not silently cut to two.
    if (m_rows >= m_maxRows)
        return Outcome::tooManyRows;
    if (m_connection.pastDeadline())
        return Outcome::stopped;
    // The count rises only for rows written, so the first one kept gets no comma even when others
    // were left out before it.
    m_out += m_rows++ ? ",{" : "{";
    bool first = true;
    for (const RowMember& column : m_columns) {
        if (!first)
            m_out += ',';
        first = false;
        if (!fits(column.key.size()))
            return Outcome::tooLarge;
        m_out += column.key;
        if (const Outcome written = value(stmt, column); written != Outcome::ok)
            return written;
    }
    m_out += '}';
    if (m_countOnly && m_out.size() >= countedBytes)
        drop();
    // Punctuation and numbers are added without a check of their own; this one accounts for them.
    return fits(0) ? Outcome::ok : Outcome::tooLarge;
}

QByteArray RowWriter::takePiece()
{
    // Added before the text is given away, or size() would shrink and the budget would start
    // afresh with the next piece.
    m_gone += m_out.size();
    return std::exchange(m_out, QByteArray());
}

void RowWriter::countOnly()
{
    m_countOnly = true;
    drop();
}

QByteArray RowWriter::take()
{
    m_out += ']';
    return std::move(m_out);
}

SearchError RowWriter::error(Outcome outcome, const SearchLimits& limits, SearchConnection& c,
                             const std::shared_ptr<std::atomic_bool>& expired)
{
    switch (outcome) {
    case Outcome::tooManyRows:
        return SearchError::tooManyRowsFor(limits.maxRows);
    case Outcome::tooLarge:
        return SearchError::tooLargeFor(limits.maxReplyBytes);
    default:
        return SearchError::ofStep(limits, c, expired);
    }
}

void RowWriter::drop()
{
    m_gone += m_out.size();
    m_out.truncate(0);
}

RowWriter::Outcome RowWriter::value(sqlite3_stmt* stmt, const RowMember& column)
{
    const int i = column.index;
    switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
        JsonByteWriter::appendNumber(m_out, qint64(sqlite3_column_int64(stmt, i)));
        return Outcome::ok;
    case SQLITE_FLOAT:
        JsonByteWriter::appendNumber(m_out, sqlite3_column_double(stmt, i));
        return Outcome::ok;
    case SQLITE_TEXT: {
        // The text is fetched before its size, because fetching may convert it to UTF-8 and so
        // change the number of bytes.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        const int size = sqlite3_column_bytes(stmt, i);
        // The 2 stands for the quotes. Escapes can lengthen the text further, hence the second
        // check after writing.
        if (!fits(qint64(size) + 2))
            return Outcome::tooLarge;
        const QByteArrayView utf8(text, size);
        // CV data that appendObjectText turns down is written as a quoted string, like other text.
        if (!column.isCVData || !JsonByteWriter::appendObjectText(m_out, utf8))
            JsonByteWriter::appendUtf8String(m_out, utf8);
        return fits(0) ? Outcome::ok : Outcome::tooLarge;
    }
    case SQLITE_BLOB: {
        // Two brackets, the commas and at least one digit a byte: refused before the
        // blob is even fetched (a zeroblob takes its memory only then).
        const qint64 size = sqlite3_column_bytes(stmt, i);
        // Three bytes need at least 2 + 5 = 7 characters, as in [0,0,0]; an empty blob needs 2,
        // which the max keeps from becoming 1.
        if (!fits(2 + std::max<qint64>(size * 2 - 1, 0)))
            return Outcome::tooLarge;
        const auto* blob = static_cast<const char*>(sqlite3_column_blob(stmt, i));
        m_out += '[';
        for (qint64 k = 0; k < size; k += blobStride) {
            if (k)
                m_out += ',';
            const qint64 stride = std::min(blobStride, size - k);
            JsonByteWriter::appendByteNumbers(m_out, QByteArrayView(blob + k, stride));
            // A shorter stride is the last one, and the check after the loop covers it.
            if (stride == blobStride) {
                if (m_countOnly)
                    drop();
                if (!fits(0) || m_connection.pastDeadline())
                    return fits(0) ? Outcome::stopped : Outcome::tooLarge;
            }
        }
        m_out += ']';
        return fits(0) ? Outcome::ok : Outcome::tooLarge;
    }
    default:
        m_out += "null";
        return Outcome::ok;
    }
}
