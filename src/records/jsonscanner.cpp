#include "jsonscanner.h"

#include <cstring>

namespace {

const char* find(const char* p, const char* end, char c)
{
    const void* found = std::memchr(p, c, size_t(end - p));
    return found ? static_cast<const char*>(found) : end;
}

} // namespace

const char* JsonScanner::string(const char* p, const char* end)
{
    // The texts make up most of a row: their ends are looked for with memchr rather
    // than byte by byte. `quote` is the next quotation mark at or after `p`, kept while
    // the escapes before it are stepped over, so that a long text full of escapes is
    // still scanned once.
    const char* quote = nullptr;
    while (p < end) {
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
        return quote;
    }
    return end;
}

const char* JsonScanner::value(const char* p, const char* end)
{
    while (p < end) {
        if (m_inString) {
            p = string(p, end);
            if (p == end)
                break;
            m_inString = false;
            ++p;
            continue;
        }
        switch (*p) {
        case '"':
            m_inString = true;
            break;
        case '{':
        case '[':
            ++m_depth;
            break;
        case '}':
        case ']':
            if (m_depth == 0) {
                m_stop = Stop::delimiter;
                return p;
            }
            if (--m_depth == 0) {
                m_stop = Stop::closed;
                return p + 1;
            }
            break;
        case ',':
            if (m_depth == 0) {
                m_stop = Stop::delimiter;
                return p;
            }
            break;
        default:
            break;
        }
        ++p;
    }
    m_stop = Stop::more;
    return end;
}
