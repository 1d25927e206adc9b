/*
 * Runs a state machine over the reply: outside a row each byte is checked against what the current
 * state allows, and a row's bytes go to JsonScanner, which finds the closing brace. The state, the
 * count of key bytes matched, the scanner and the carried start of a row are members, so append
 * resumes where the last piece stopped. Pieces must come in order, and a malformed stream yields
 * no further rows.
 */
#include "jsonarraystream.h"

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

JsonArrayStream::JsonArrayStream(QByteArray key)
    : m_quotedKey('"' + key + '"')
{}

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
            const char* rowEnd = m_scanner.value(p, end);
            // The row starts with its opening brace, so no delimiter stops the scan outside
            // nesting: anything but closed means the piece ran out, and its tail is carried over.
            if (m_scanner.stop() != JsonScanner::Stop::closed) {
                m_carry.append(rowStart, rowEnd - rowStart);
                return rows;
            }
            if (m_carry.isEmpty()) {
                rows.append(QByteArray::fromRawData(rowStart, rowEnd - rowStart));
            } else {
                m_carry.append(rowStart, rowEnd - rowStart);
                rows.append(std::move(m_carry));
                // An empty carry is how the next row knows that it began in the current piece.
                m_carry = QByteArray();
            }
            m_state = State::afterRow;
            p = rowEnd;
            continue;
        }
        if (m_state == State::key) {
            // White space is skipped only before the opening quotation mark; after it, a space
            // must match the key like any other byte.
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
                m_scanner = JsonScanner();
                continue; // the brace is the row's first byte
            }
            // The closing bracket is accepted only straight after the opening one: `[]` is an
            // empty list, `[{},]` is malformed.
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
