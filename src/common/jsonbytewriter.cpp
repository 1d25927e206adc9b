/*
 * Appends JSON fragments to the caller's byte array and keeps no state between calls, so the
 * caller places commas and member names between fragments. Text is escaped by appendStringContent,
 * which copies clean runs whole; only lone surrogates are spelled out elsewhere. Stored CV data
 * first tries a byte copy of its usual form and falls back to decoding through JsonReader. Doubles
 * and whole objects go through Qt's own writer.
 */
#include "jsonbytewriter.h"

#include "jsonreader.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <vector>

namespace {

char hexDigit(unsigned value)
{
    return char(value < 10 ? '0' + value : 'a' + value - 10);
}

// Bytes that JSON strings must escape: the control characters, '"' and '\\'.
struct EscapeTable
{
    bool escape[256] = {};
    constexpr EscapeTable()
    {
        for (int c = 0; c < 0x20; ++c)
            escape[c] = true;
        escape[int('"')] = true;
        escape[int('\\')] = true;
    }
};
constexpr EscapeTable escapeTable;

// True when one of the eight bytes of `w` is a control character, '"' or '\\'.
bool wordNeedsEscape(std::uint64_t w)
{
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    // Subtracting one from a zero byte borrows and sets its top bit; "~x" discards bytes whose top
    // bit was already set. The XOR below turns the sought character into such a zero byte.
    const auto hasZero = [](std::uint64_t x) { return ((x - ones) & ~x & highs) != 0; };
    // The same trick with 0x20: 0x0A becomes 0xEA, top bit set, a hit; 0x41 becomes 0x21, no hit;
    // 0xC3 becomes 0xA3 but "~w" drops it. A borrow into the next byte starts only at a real hit,
    // so the answer for the whole word stays right.
    const bool control = ((w - ones * 0x20) & ~w & highs) != 0;
    return control || hasZero(w ^ (ones * '"')) || hasZero(w ^ (ones * '\\'));
}

// A value inside an array, as Qt's writer gives it.
QByteArray serialized(const QJsonValue& v)
{
    // The value is wrapped in an array because a document holds only an array or an object; then
    // the brackets are cut off, "[1.5]" giving "1.5".
    const QByteArray inArray = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    return inArray.mid(1, inArray.size() - 2);
}

// The CV data as the records library stores it,
//     {"gender":"…","softSkills":["…", "…"],"techSkills":[…],"languages":[…]}
// with no escape in its strings, written in the reply's member order by copying its
// bytes: what decoding it and writing it again gives. False, with nothing written, for
// any other text, which then takes that longer way.
bool appendPlainCVData(QByteArray& out, QByteArrayView text)
{
    const char* p = text.data();
    const char* end = p + text.size();
    // Moves p past the word only on a match, so a failed try can be followed by another at the
    // same place.
    const auto literal = [&](const char* word) {
        const auto n = qsizetype(std::strlen(word));
        if (end - p < n || std::memcmp(p, word, std::size_t(n)) != 0)
            return false;
        p += n;
        return true;
    };
    // A string without escapes, its quotes included.
    const auto string = [&](QByteArrayView& found) {
        if (p == end || *p != '"')
            return false;
        const char* start = p++;
        while (p < end && *p != '"') {
            const auto c = static_cast<unsigned char>(*p);
            if (c == '\\' || c < 0x20)
                return false;
            ++p;
        }
        if (p == end)
            return false;
        ++p;
        found = QByteArrayView(start, p - start);
        return true;
    };
    const auto list = [&](std::vector<QByteArrayView>& items) {
        if (!literal("["))
            return false;
        if (literal("]"))
            return true;
        for (;;) {
            QByteArrayView item;
            if (!string(item))
                return false;
            items.push_back(item);
            if (literal("]"))
                return true;
            if (!literal(","))
                return false;
            // The result is ignored on purpose: one space after the comma is optional. A string
            // must follow, so a trailing comma fails.
            literal(" ");
        }
    };
    QByteArrayView gender;
    std::vector<QByteArrayView> soft, tech, languages;
    // The whole text is checked, with nothing left over and valid UTF-8, before the first byte is
    // written; that is what keeps "out" untouched on false.
    if (!literal("{\"gender\":") || !string(gender) || !literal(",\"softSkills\":") || !list(soft) ||
        !literal(",\"techSkills\":") || !list(tech) || !literal(",\"languages\":") || !list(languages) ||
        !literal("}") || p != end || !text.isValidUtf8())
        return false;
    const auto write = [&out](const std::vector<QByteArrayView>& items) {
        out += '[';
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i > 0)
                out += ',';
            out += items[i];
        }
        out += ']';
    };
    // Languages was read last but is written second, because the reply has its members sorted by
    // key.
    out += "{\"gender\":";
    out += gender;
    out += ",\"languages\":";
    write(languages);
    out += ",\"softSkills\":";
    write(soft);
    out += ",\"techSkills\":";
    write(tech);
    out += '}';
    return true;
}

} // namespace

void JsonByteWriter::appendStringContent(QByteArray& out, QByteArrayView utf8)
{
    const char* p = utf8.data();
    const char* end = p + utf8.size();
    while (p < end) {
        // Copy the run that needs no escape in one go, eight bytes at a look.
        const char* run = p;
        std::uint64_t word;
        // memcpy reads the word at any alignment. A word holding an escape ends this loop, and the
        // byte loop below finds the exact place within seven steps.
        while (end - p >= 8 && (std::memcpy(&word, p, 8), !wordNeedsEscape(word)))
            p += 8;
        while (p < end && !escapeTable.escape[static_cast<unsigned char>(*p)])
            ++p;
        out.append(run, p - run);
        if (p == end)
            break;
        const auto c = static_cast<unsigned char>(*p++);
        out += '\\';
        switch (c) {
        case '"':
            out += '"';
            break;
        case '\\':
            out += '\\';
            break;
        case '\b':
            out += 'b';
            break;
        case '\f':
            out += 'f';
            break;
        case '\n':
            out += 'n';
            break;
        case '\r':
            out += 'r';
            break;
        case '\t':
            out += 't';
            break;
        default:
            out += "u00";
            out += hexDigit(c >> 4);
            out += hexDigit(c & 0xf);
        }
    }
}

void JsonByteWriter::appendString(QByteArray& out, QStringView text)
{
    out += '"';
    // Lone surrogates cannot be UTF-8; Qt writes them as \u escapes.
    bool valid = true;
    // The low half of a pair is skipped by the ++i inside; a high surrogate at the very end makes
    // the text invalid.
    for (qsizetype i = 0; i < text.size() && valid; ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate())
            valid = i + 1 < text.size() && text[++i].isLowSurrogate();
        else if (c.isLowSurrogate())
            valid = false;
    }
    if (valid) {
        appendStringContent(out, text.toUtf8());
    } else {
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            const bool paired = (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate());
            if (paired) {
                // Both halves are converted together, since neither has a UTF-8 form alone.
                appendStringContent(out, text.sliced(i, 2).toUtf8());
                ++i;
            } else if (c.isSurrogate()) {
                out += "\\u";
                for (int shift = 12; shift >= 0; shift -= 4)
                    out += hexDigit((c.unicode() >> shift) & 0xf);
            } else {
                appendStringContent(out, QStringView(&c, 1).toUtf8());
            }
        }
    }
    out += '"';
}

void JsonByteWriter::appendUtf8String(QByteArray& out, QByteArrayView bytes)
{
    // Valid UTF-8 comes out of Qt's writer as it went in, escapes aside; anything else
    // (invalid bytes, a byte order mark) is decoded as Qt decodes it.
    if (bytes.isValidUtf8() && !bytes.startsWith("\xEF\xBB\xBF")) {
        out += '"';
        appendStringContent(out, bytes);
        out += '"';
    } else {
        appendString(out, QString::fromUtf8(bytes));
    }
}

void JsonByteWriter::appendStringList(QByteArray& out, const QStringList& items)
{
    out += '[';
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += ',';
        appendString(out, items[i]);
    }
    out += ']';
}

void JsonByteWriter::appendNumber(QByteArray& out, double value)
{
    out += std::isfinite(value) ? serialized(QJsonValue(value)) : QByteArrayLiteral("null");
}

void JsonByteWriter::appendNumber(QByteArray& out, qint64 value)
{
    out += QByteArray::number(value);
}

void JsonByteWriter::appendByteList(QByteArray& out, QByteArrayView bytes)
{
    // A byte takes at most four characters, as in "255,", and the brackets two more, so the array
    // need not grow on the way.
    out.reserve(out.size() + bytes.size() * 4 + 2);
    out += '[';
    appendByteNumbers(out, bytes);
    out += ']';
}

void JsonByteWriter::appendByteNumbers(QByteArray& out, QByteArrayView bytes)
{
    // Made in a buffer on the stack and appended a block at a time.
    char block[4096];
    int n = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // One round writes at most four characters, a comma and three digits. At n = 4092 they
        // still fit exactly; beyond that the block is emptied first.
        if (n > int(sizeof block) - 4) {
            out.append(block, n);
            n = 0;
        }
        // This tests i, not n, so the comma survives a block change. No comma precedes the first
        // number, so a caller writing a list in parts must put one between them.
        if (i > 0)
            block[n++] = ',';
        const unsigned v = static_cast<unsigned char>(bytes[i]);
        if (v >= 100)
            block[n++] = char('0' + v / 100);
        // Testing v rather than the digit keeps an inner zero: 105 gives 1, 0, 5.
        if (v >= 10)
            block[n++] = char('0' + v / 10 % 10);
        block[n++] = char('0' + v % 10);
    }
    out.append(block, n);
}

void JsonByteWriter::appendCVData(QByteArray& out, QByteArrayView storedText)
{
    if (appendPlainCVData(out, storedText))
        return;
    // Reached for text the plain form refuses, such as strings with escapes or members in another
    // order.
    const JsonReader cv = JsonReader::parse(storedText.toByteArray());
    out += "{\"gender\":";
    appendString(out, cv.string(u"gender"));
    out += ",\"languages\":";
    appendStringList(out, cv.stringList(u"languages"));
    out += ",\"softSkills\":";
    appendStringList(out, cv.stringList(u"softSkills"));
    out += ",\"techSkills\":";
    appendStringList(out, cv.stringList(u"techSkills"));
    out += '}';
}

bool JsonByteWriter::appendObjectText(QByteArray& out, QByteArrayView text)
{
    // fromRawData borrows the bytes without a copy, so they must stay valid during the parse. Text
    // that does not parse gives a null document, which is no object either.
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromRawData(text.data(), text.size()));
    if (!doc.isObject())
        return false;
    out += doc.toJson(QJsonDocument::Compact);
    return true;
}
