/*
 * Finds the rows of one top-level array in a JSON object without parsing them. splitJsonArrayRows
 * walks the members with a Scanner, skips the values of other keys, and lets arrayRows cut the
 * wanted array into views. Whatever the scan cannot follow gives none. The views and offsets refer
 * to the caller's body, which must stay alive and unchanged while they are used.
 */
#include "jsonarrayrows.h"

namespace {

// A cursor over the body that follows only strings and nesting.
struct Scanner
{
    QByteArrayView body;
    qsizetype i = 0;

    bool atEnd() const { return i >= body.size(); }
    // Has no bounds check of its own; callers test atEnd() first.
    char peek() const { return body[i]; }

    void skipSpace()
    {
        while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
            ++i;
    }

    bool take(char c)
    {
        skipSpace();
        if (atEnd() || peek() != c)
            return false;
        ++i;
        return true;
    }

    // A string from its opening quotation mark; the raw bytes between the marks.
    std::optional<QByteArrayView> string()
    {
        skipSpace();
        if (atEnd() || peek() != '"')
            return std::nullopt;
        const qsizetype start = ++i;
        // A backslash skips the next character, so an escaped quotation mark does not end the
        // string. For "ab" from index 0, start is 1 and the closing mark is at 3: the length is 2
        // and the cursor moves on to 4.
        for (; !atEnd(); ++i) {
            if (peek() == '\\')
                ++i;
            else if (peek() == '"')
                return body.sliced(start, i++ - start);
        }
        return std::nullopt;
    }

    // One value, up to the comma, bracket or brace that ends it at its own depth.
    std::optional<QByteArrayView> value()
    {
        skipSpace();
        const qsizetype start = i;
        int depth = 0;
        bool inString = false;
        for (; !atEnd(); ++i) {
            const char c = peek();
            if (inString) {
                if (c == '\\')
                    ++i;
                else if (c == '"')
                    inString = false;
            } else if (c == '"') {
                inString = true;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                // At depth 0 this closes the container around the value, so it is left for the
                // caller to take.
                if (depth == 0)
                    break;
                --depth;
            } else if (c == ',' && depth == 0) {
                break;
            }
        }
        // A value here always sits inside an array or object, so reaching the end of the body
        // means it was cut off. No progress means the value is missing, as after the comma in
        // [1,].
        if (atEnd() || i == start)
            return std::nullopt;
        return body.sliced(start, i - start);
    }
};

// The rows of an array whose opening bracket is at the cursor.
std::optional<QList<QByteArrayView>> arrayRows(Scanner& s)
{
    if (!s.take('['))
        return std::nullopt;
    QList<QByteArrayView> rows;
    s.skipSpace();
    if (!s.atEnd() && s.peek() == ']') {
        ++s.i;
        return rows;
    }
    for (;;) {
        const std::optional<QByteArrayView> row = s.value();
        if (!row)
            return std::nullopt;
        rows.append(*row);
        if (s.take(','))
            continue;
        if (!s.take(']'))
            return std::nullopt;
        return rows;
    }
}

} // namespace

std::optional<JsonArrayRows> splitJsonArrayRows(QByteArrayView body, QByteArrayView key)
{
    Scanner s{body};
    if (!s.take('{'))
        return std::nullopt;
    std::optional<JsonArrayRows> found;
    s.skipSpace();
    if (!s.atEnd() && s.peek() == '}')
        return std::nullopt;
    for (;;) {
        const std::optional<QByteArrayView> name = s.string();
        if (!name || !s.take(':'))
            return std::nullopt;
        // A key written with escapes is not recognised here; the whole-document
        // reading takes such bodies.
        if (*name == key) {
            // A second array under the same key gives none, since one pair of offsets cannot
            // describe both.
            if (found)
                return std::nullopt;
            // Puts arrayBegin on the bracket itself rather than on the space before it.
            s.skipSpace();
            JsonArrayRows split;
            split.arrayBegin = s.i;
            std::optional<QList<QByteArrayView>> rows = arrayRows(s);
            if (!rows)
                return std::nullopt;
            split.rows = std::move(*rows);
            split.arrayEnd = s.i;
            found = std::move(split);
        } else if (!s.value()) {
            return std::nullopt;
        }
        if (s.take(','))
            continue;
        if (!s.take('}'))
            return std::nullopt;
        break;
    }
    s.skipSpace();
    if (!s.atEnd())
        return std::nullopt;
    // Still unset when no member had the key, so a missing key also gives none.
    return found;
}

QByteArray withoutJsonArrayRows(const QByteArray& body, const JsonArrayRows& split)
{
    // arrayBegin is the opening bracket and arrayEnd is one past the closing one. In {"r":[1,2]}
    // they are 5 and 10, which leaves {"r":[]}.
    return body.left(split.arrayBegin) + QByteArrayLiteral("[]") + body.mid(split.arrayEnd);
}
