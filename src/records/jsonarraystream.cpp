#include "jsonarraystream.h"

#include <cstring>

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

const char* find(const char* p, const char* end, char c)
{
    const void* found = std::memchr(p, c, size_t(end - p));
    return found ? static_cast<const char*>(found) : end;
}

} // namespace

JsonArrayStream::JsonArrayStream(QByteArray key)
    : m_quotedKey('"' + key + '"')
{}

const char* JsonArrayStream::scanRow(const char* p, const char* end)
{
    // The texts make up most of a row: their ends are looked for with memchr rather
    // than byte by byte. `quote` is the next quotation mark at or after `p`, kept
    // while the escapes before it are stepped over, so that a long text full of
    // escapes is still scanned once.
    const char* quote = nullptr;
    while (p < end) {
        if (m_inString) {
            if (m_escaped) {
                m_escaped = false;
                ++p;
                continue;
            }
            if (!quote || quote < p)
                quote = find(p, end, '"');
            const char* backslash = find(p, quote, '\\');
            if (backslash < quote) {
                m_escaped = true;
                p = backslash + 1;
                continue;
            }
            if (quote == end)
                return end;
            m_inString = false;
            p = quote + 1;
            continue;
        }
        switch (*p++) {
        case '"':
            m_inString = true;
            break;
        case '{':
        case '[':
            ++m_depth;
            break;
        case '}':
        case ']':
            // A bracket closing a brace is left for the row's own parse to refuse.
            if (--m_depth == 0)
                return p;
            break;
        default:
            break;
        }
    }
    return end;
}

QList<QByteArray> JsonArrayStream::append(const QByteArray& piece)
{
    QList<QByteArray> rows;
    const char* const begin = piece.constData();
    const char* const end = begin + piece.size();
    const char* p = begin;
    while (p < end && m_state != State::malformed) {
        if (m_state == State::row) {
            // A row begun in an earlier piece goes on at the piece's first byte.
            const char* rowStart = m_carry.isEmpty() ? p : begin;
            const char* rowEnd = scanRow(p, end);
            if (m_depth > 0) {
                m_carry.append(rowStart, rowEnd - rowStart);
                return rows;
            }
            if (m_carry.isEmpty()) {
                rows.append(QByteArray::fromRawData(rowStart, rowEnd - rowStart));
            } else {
                m_carry.append(rowStart, rowEnd - rowStart);
                rows.append(std::move(m_carry));
                m_carry = QByteArray();
            }
            m_state = State::afterRow;
            p = rowEnd;
            continue;
        }
        if (m_state == State::key) {
            if (m_keyMatched == 0 && isSpace(*p)) {
                ++p;
                continue;
            }
            const char c = *p++;
            if (c != m_quotedKey.at(m_keyMatched))
                m_state = State::malformed;
            else if (++m_keyMatched == m_quotedKey.size())
                m_state = State::colon;
            continue;
        }
        const char c = *p;
        if (isSpace(c)) {
            ++p;
            continue;
        }
        switch (m_state) {
        case State::objectOpen:
            m_state = c == '{' ? State::key : State::malformed;
            break;
        case State::colon:
            m_state = c == ':' ? State::arrayOpen : State::malformed;
            break;
        case State::arrayOpen:
            m_state = c == '[' ? State::firstRow : State::malformed;
            break;
        case State::firstRow:
        case State::nextRow:
            if (c == '{') {
                m_state = State::row;
                m_depth = 0;
                m_inString = false;
                m_escaped = false;
                continue; // the brace is the row's first byte
            }
            m_state = c == ']' && m_state == State::firstRow ? State::objectClose : State::malformed;
            break;
        case State::afterRow:
            m_state = c == ',' ? State::nextRow : c == ']' ? State::objectClose : State::malformed;
            break;
        case State::objectClose:
            m_state = c == '}' ? State::end : State::malformed;
            break;
        case State::end:
        case State::key:
        case State::row:
        case State::malformed:
            m_state = State::malformed;
            break;
        }
        ++p;
    }
    return rows;
}
