#include "jsonarrayrows.h"

#include "records/jsonscanner.h"

namespace {

// A cursor over the body; the strings and the nesting are followed by the scanner.
struct Cursor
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
        const char* const end = body.data() + body.size();
        const char* const quote = JsonScanner().string(body.data() + start, end);
        if (quote == end)
            return std::nullopt;
        i = quote - body.data() + 1;
        return body.sliced(start, i - 1 - start);
    }

    // One value, up to the comma, bracket or brace that ends it at its own depth.
    std::optional<QByteArrayView> value()
    {
        skipSpace();
        const qsizetype start = i;
        const char* const end = body.data() + body.size();
        const char* p = body.data() + i;
        JsonScanner scanner;
        // Whatever follows a closed object or array up to that delimiter is part of the
        // value, for the row's own parse to refuse.
        do
            p = scanner.value(p, end);
        while (scanner.stop() == JsonScanner::Stop::closed);
        i = p - body.data();
        if (scanner.stop() == JsonScanner::Stop::more || i == start)
            return std::nullopt;
        return body.sliced(start, i - start);
    }
};

// The rows of an array whose opening bracket is at the cursor.
std::optional<QList<QByteArrayView>> arrayRows(Cursor& s)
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
    Cursor s{body};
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
            if (found)
                return std::nullopt;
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
    return found;
}

QByteArray withoutJsonArrayRows(const QByteArray& body, const JsonArrayRows& split)
{
    // arrayBegin is the opening bracket and arrayEnd is one past the closing one. In {"r":[1,2]}
    // they are 5 and 10, which leaves {"r":[]}.
    return body.left(split.arrayBegin) + QByteArrayLiteral("[]") + body.mid(split.arrayEnd);
}
