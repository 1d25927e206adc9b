/*
 * Looks for a string among the elements of a JSON array in one pass, without building a tree.
 * jsonArrayContainsString drives a Scanner, which unescapes string elements into a buffer for
 * comparison and merely skips other values. The Scanner's methods share one read position that
 * only moves forward. Once string() or skipValue() has failed, that position is somewhere inside
 * the bad value, so the caller must give up.
 */
#include "jsonarrayscan.h"

#include <cctype>
#include <string>

namespace {

// Works on a view that it does not own and that need not end in a zero byte, so reads are checked
// against `end`.
class Scanner
{
public:
    explicit Scanner(std::string_view text)
        : p(text.data())
        , end(text.data() + text.size())
    {}

    void skipSpace()
    {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;
    }

    // On false only white space has been passed, so the caller can go on to test for another
    // character.
    bool take(char c)
    {
        skipSpace();
        if (p < end && *p == c) {
            ++p;
            return true;
        }
        return false;
    }

    bool atEnd()
    {
        skipSpace();
        return p == end;
    }

    // At the end this gives '\0', which starts no JSON value, so skipValue() then fails.
    char peek()
    {
        skipSpace();
        return p < end ? *p : '\0';
    }

    // A string starting at the opening quote, unescaped into `out`.
    bool string(std::string& out)
    {
        out.clear();
        if (!take('"'))
            return false;
        while (p < end) {
            const char c = *p++;
            if (c == '"')
                return true;
            // JSON wants control characters escaped. The cast keeps bytes from 0x80 up, negative
            // where char is signed, from being taken for them.
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (p == end)
                return false;
            switch (*p++) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                char32_t cp = 0;
                if (!hex4(cp))
                    return false;
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    char32_t low = 0;
                    if (end - p < 2 || p[0] != '\\' || p[1] != 'u')
                        return false;
                    p += 2;
                    if (!hex4(low) || low < 0xDC00 || low > 0xDFFF)
                        return false;
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    return false;
                }
                appendUtf8(out, cp);
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }

    // Any value, checked only as far as needed to find where it ends.
    bool skipValue(int depth = 0)
    {
        // Each level of nesting is a recursive call, so the limit keeps deeply nested text from
        // using up the stack. Anything deeper counts as malformed.
        if (depth > 256)
            return false;
        const char c = peek();
        if (c == '"') {
            std::string ignored;
            return string(ignored);
        }
        if (c == '[' || c == '{') {
            const bool object = c == '{';
            ++p;
            if (take(object ? '}' : ']'))
                return true;
            for (;;) {
                if (object) {
                    std::string key;
                    if (!string(key) || !take(':'))
                        return false;
                }
                if (!skipValue(depth + 1))
                    return false;
                // Another member must follow a comma: in [1,] the next call finds ] where a value
                // should start, and fails.
                if (take(','))
                    continue;
                return take(object ? '}' : ']');
            }
        }
        // Numbers and the literals: a run of the characters they are made of.
        const char* start = p;
        while (p < end &&
               (std::isalnum(static_cast<unsigned char>(*p)) || *p == '-' || *p == '+' || *p == '.'))
            ++p;
        // The run stops at a comma, a bracket or white space. An empty run means that no value
        // stood here.
        return p != start;
    }

private:
    bool hex4(char32_t& out)
    {
        if (end - p < 4)
            return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = *p++;
            out <<= 4;
            if (h >= '0' && h <= '9')
                out |= char32_t(h - '0');
            else if (h >= 'a' && h <= 'f')
                out |= char32_t(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
                out |= char32_t(h - 'A' + 10);
            else
                return false;
        }
        return true;
    }

    static void appendUtf8(std::string& out, char32_t cp)
    {
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            // 0xE9 becomes 0xC0 | 3 and 0x80 | 0x29, the bytes 0xC3 0xA9. Surrogates do not get
            // here, because string() joins or rejects them first.
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }

    const char* p;
    const char* end;
};

} // namespace

bool jsonArrayContainsString(std::string_view json, std::string_view needle)
{
    Scanner s(json);
    if (!s.take('['))
        return false;
    bool found = false;
    if (!s.take(']')) {
        std::string element;
        for (;;) {
            if (s.peek() == '"') {
                if (!s.string(element))
                    return false;
                // The scan goes on after a hit, because an array that breaks off later must count
                // as holding nothing: ["a", is false even for a.
                found = found || element == needle;
            } else if (!s.skipValue()) {
                return false;
            }
            if (s.take(','))
                continue;
            if (!s.take(']'))
                return false;
            break;
        }
    }
    // Anything but white space after the closing bracket also makes the answer false.
    return s.atEnd() && found;
}
