/*
 * Fills a record from a row's bytes in one forward pass. A Cursor holds the position; the outer
 * loop takes the members in whatever order they come, readCVData does the same for the nested
 * object, and both get their texts from Cursor::string, which finds the closing quotation mark
 * first and leaves escapes and UTF-8 to decode. The first thing refused ends the reading and the
 * half-filled record is dropped, so no step has to restore the cursor. Calls share only a table of
 * short texts, one per thread.
 */
#include "listrowreader.h"

#include <cstdint>
#include <cstring>
#include <QHash>

namespace {

// The skills, languages and genders are the same few texts in every row: each thread
// keeps one copy of each and hands out shared ones, which saves a long list a million
// small allocations. Only short texts are kept, and only so many.
constexpr qsizetype sharedTextMaximum = 64; // bytes
constexpr qsizetype sharedTextCount = 4096;

// True when one of the eight bytes of `w` is a quotation mark, a backslash, a control
// character or not ASCII: where the plain run of a text ends.
bool wordNeedsLook(std::uint64_t w)
{
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    // Subtracting one from a zero byte borrows into its high bit, and `~x` rules out bytes that
    // had that bit already. The exclusive or below turns the byte looked for into zero.
    const auto hasZero = [](std::uint64_t x) { return ((x - ones) & ~x & highs) != 0; };
    // Taking 0x20 from a smaller byte sets its high bit: 0x1f gives 0xff, while a space gives 0. A
    // borrow can disturb the next byte only when a control character has already made the answer
    // true.
    const bool controlOrHigh = (((w - ones * 0x20) & ~w) | w) & highs;
    return controlOrHigh || hasZero(w ^ (ones * '"')) || hasZero(w ^ (ones * '\\'));
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isContinuation(unsigned char c)
{
    return (c & 0xc0) == 0x80;
}

// Code points some decoders refuse; a text holding one is left to the typed reader.
bool isNonCharacter(char32_t u)
{
    // The second test finds the last two code points of every plane: 0x1fffe and 0x1ffff both
    // leave 0xfffe under the mask.
    return (u >= 0xfdd0 && u <= 0xfdef) || (u & 0xfffe) == 0xfffe;
}

// The unread part of a row, from `p` up to `end`. The methods skip white space before what they
// look for. A failed take or null leaves `p` on the byte that did not match, so another form can
// be tried there; a failed key, string or stringList may leave it anywhere.
struct Cursor
{
    const char* p;
    const char* end;

    void space()
    {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;
    }

    bool take(char c)
    {
        space();
        if (p < end && *p == c) {
            ++p;
            return true;
        }
        return false;
    }

    bool null()
    {
        space();
        // What follows the four bytes is not looked at here: in `nullx` the caller finds neither a
        // comma nor a closing brace and refuses the row.
        if (end - p >= 4 && std::memcmp(p, "null", 4) == 0) {
            p += 4;
            return true;
        }
        return false;
    }

    // A member's name, plain ASCII without escapes, and its colon.
    std::optional<QByteArrayView> key()
    {
        if (!take('"'))
            return std::nullopt;
        const char* start = p;
        while (p < end && *p != '"') {
            const auto c = static_cast<unsigned char>(*p);
            // Names are compared as raw bytes, so one spelled with an escape could not be matched
            // and is refused here.
            if (c == '\\' || c < 0x20 || c >= 0x80)
                return std::nullopt;
            ++p;
        }
        if (p == end)
            return std::nullopt;
        // The name is a view into the row's bytes, not a copy.
        const QByteArrayView name(start, p - start);
        ++p;
        if (!take(':'))
            return std::nullopt;
        return name;
    }

    // `shared` is for texts that recur from row to row: short ones without escapes are looked up
    // in the thread's table instead of being built anew.
    std::optional<QString> string(bool shared);
    bool stringList(QStringList& out);
};

// The text between the quotation marks, `bytes` raw, unescaped and decoded; none for
// anything not sure to read as the typed reader reads it.
std::optional<QString> decode(const char* p, const char* end)
{
    // One UTF-16 unit per byte is always enough: two or three bytes of UTF-8 become one unit, four
    // become two, and an escape shrinks as well. The surplus is cut off at the end.
    QString out(end - p, Qt::Uninitialized);
    char16_t* d = reinterpret_cast<char16_t*>(out.data());
    while (p < end) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x80) {
            // Raw control characters are not tested for here, because Cursor::string has refused
            // them before it calls this.
            if (c != '\\') {
                *d++ = c;
                ++p;
                continue;
            }
            if (end - p < 2)
                return std::nullopt;
            switch (p[1]) {
            case '"':
            case '\\':
            case '/':
                *d++ = char16_t(p[1]);
                break;
            case 'b':
                *d++ = u'\b';
                break;
            case 'f':
                *d++ = u'\f';
                break;
            case 'n':
                *d++ = u'\n';
                break;
            case 'r':
                *d++ = u'\r';
                break;
            case 't':
                *d++ = u'\t';
                break;
            case 'u': {
                if (end - p < 6)
                    return std::nullopt;
                char32_t u = 0;
                for (int i = 2; i < 6; ++i) {
                    const int h = hexValue(p[i]);
                    if (h < 0)
                        return std::nullopt;
                    u = u << 4 | char32_t(h);
                }
                if ((u >= 0xd800 && u <= 0xdfff) || isNonCharacter(u))
                    return std::nullopt;
                *d++ = char16_t(u);
                // Six bytes are consumed here, and `continue` passes over the two-byte step shared
                // by the short escapes.
                p += 6;
                continue;
            }
            default:
                return std::nullopt;
            }
            p += 2;
            continue;
        }
        // Well-formed UTF-8 only: no overlong forms, no surrogates, nothing past U+10FFFF.
        const auto b = [&](int i) { return static_cast<unsigned char>(p[i]); };
        char32_t u = 0;
        int length = 0;
        // 0xc0 and 0xc1 could only begin overlong forms, so they fall through to the refusal, as
        // does a continuation byte with no lead. For 0xc3 0xa9 the result is 3 << 6 | 0x29, which
        // is U+00E9.
        if (c >= 0xc2 && c <= 0xdf) {
            if (end - p < 2 || !isContinuation(b(1)))
                return std::nullopt;
            u = char32_t(c & 0x1f) << 6 | (b(1) & 0x3f);
            length = 2;
        } else if (c >= 0xe0 && c <= 0xef) {
            if (end - p < 3 || !isContinuation(b(1)) || !isContinuation(b(2)))
                return std::nullopt;
            // After 0xe0 a second byte below 0xa0 would encode something under U+0800, an overlong
            // form; after 0xed one above 0x9f would give a surrogate.
            if ((c == 0xe0 && b(1) < 0xa0) || (c == 0xed && b(1) > 0x9f))
                return std::nullopt;
            u = char32_t(c & 0x0f) << 12 | char32_t(b(1) & 0x3f) << 6 | (b(2) & 0x3f);
            length = 3;
        } else if (c >= 0xf0 && c <= 0xf4) {
            if (end - p < 4 || !isContinuation(b(1)) || !isContinuation(b(2)) || !isContinuation(b(3)))
                return std::nullopt;
            // The same limits for four bytes: under 0xf0 0x90 the value would fit in three, and
            // over 0xf4 0x8f it would pass U+10FFFF.
            if ((c == 0xf0 && b(1) < 0x90) || (c == 0xf4 && b(1) > 0x8f))
                return std::nullopt;
            u = char32_t(c & 0x07) << 18 | char32_t(b(1) & 0x3f) << 12 | char32_t(b(2) & 0x3f) << 6 |
                (b(3) & 0x3f);
            length = 4;
        } else {
            return std::nullopt;
        }
        if (isNonCharacter(u))
            return std::nullopt;
        // Beyond the first plane a code point takes two units: U+1F600 less 0x10000 is 0xf600,
        // whose upper bits 0x3d give 0xd83d and lower bits 0x200 give 0xde00.
        if (u >= 0x10000) {
            *d++ = char16_t(0xd800 + ((u - 0x10000) >> 10));
            *d++ = char16_t(0xdc00 + ((u - 0x10000) & 0x3ff));
        } else {
            *d++ = char16_t(u);
        }
        p += length;
    }
    out.truncate(d - reinterpret_cast<char16_t*>(out.data()));
    return out;
}

std::optional<QString> Cursor::string(bool shared)
{
    if (!take('"'))
        return std::nullopt;
    const char* const start = p;
    // The closing quotation mark; a run of plain ASCII goes eight bytes at a time.
    bool plain = true; // ASCII without escapes
    bool escaped = false;
    const char* q = p;
    while (q < end) {
        if (end - q >= 8) {
            std::uint64_t w;
            // Copied rather than read through a cast pointer, since `q` may have any alignment.
            std::memcpy(&w, q, 8);
            if (!wordNeedsLook(w)) {
                q += 8;
                continue;
            }
        }
        const auto c = static_cast<unsigned char>(*q);
        if (c == '"')
            break;
        if (c == '\\') {
            plain = false;
            escaped = true;
            // The escaped byte is stepped over unseen, so that `\"` does not end the text; decode
            // judges whether the escape is valid.
            q += 2;
            continue;
        }
        if (c < 0x20)
            return std::nullopt;
        if (c >= 0x80)
            plain = false;
        ++q;
    }
    // Not a test for equality: a backslash as the last byte takes `q` beyond `end`.
    if (q >= end)
        return std::nullopt;
    p = q + 1;
    const qsizetype size = q - start;
    // ASCII bytes have the same values in Latin-1, so a plain text needs no decoding.
    if (plain && !shared)
        return QString::fromLatin1(start, size);
    if (!shared || escaped || size > sharedTextMaximum)
        return decode(start, q);
    // Keyed by the raw bytes between the quotation marks. Being per thread, it needs no lock.
    thread_local QHash<QByteArray, QString> known;
    const auto found = known.constFind(QByteArray::fromRawData(start, size));
    if (found != known.constEnd())
        return *found;
    std::optional<QString> text = plain ? QString::fromLatin1(start, size) : decode(start, q);
    // A full table drops nothing: texts already in it are still shared, new ones are built each
    // time. The key is a deep copy because the table outlives the row's bytes, which the lookup
    // above only borrowed.
    if (text && known.size() < sharedTextCount)
        known.insert(QByteArray(start, size), *text);
    return text;
}

bool Cursor::stringList(QStringList& out)
{
    if (!take('['))
        return false;
    // An empty list is settled before the loop, which demands a text after each comma and so
    // refuses `["a",]`.
    if (take(']'))
        return true;
    do {
        std::optional<QString> item = string(true);
        if (!item)
            return false;
        out.append(std::move(*item));
    } while (take(','));
    return take(']');
}

bool readCVData(Cursor& c, JSONCVData& cv)
{
    if (!c.take('{'))
        return false;
    // One bit for each member met, to catch repeats and, at the end, omissions.
    unsigned seen = 0;
    do {
        const std::optional<QByteArrayView> name = c.key();
        if (!name)
            return false;
        unsigned bit = 0;
        bool ok = false;
        if (*name == "gender") {
            bit = 1;
            std::optional<QString> gender = c.string(true);
            ok = bool(gender);
            if (ok)
                cv.gender = std::move(*gender);
        } else if (*name == "softSkills") {
            bit = 2;
            ok = c.stringList(cv.softSkills);
        } else if (*name == "techSkills") {
            bit = 4;
            ok = c.stringList(cv.techSkills);
        } else if (*name == "languages") {
            bit = 8;
            ok = c.stringList(cv.languages);
        }
        // An unknown name leaves `ok` false and is refused here too. A repeated list has by now
        // been appended to the first, which does no harm as the whole row is given up.
        if (!ok || (seen & bit))
            return false;
        seen |= bit;
    } while (c.take(','));
    // 15 is 1 + 2 + 4 + 8: all four members have been seen.
    return c.take('}') && seen == 15;
}

} // namespace

std::optional<DBRecordResponse> ListRowReader::read(QByteArrayView row)
{
    Cursor c{row.data(), row.data() + row.size()};
    if (!c.take('{'))
        return std::nullopt;
    DBRecordResponse r;
    enum : unsigned
    {
        name = 1,
        profession = 2,
        email = 4,
        summarizedText = 8,
        invitationMail = 16,
        jsonCVData = 32,
        file = 64,
        // The invitation mail and the file may be absent; the other five bits must all be set.
        required = name | profession | email | summarizedText | jsonCVData,
    };
    unsigned seen = 0;
    const auto text = [&c](QString& out) {
        std::optional<QString> s = c.string(false);
        if (s)
            out = std::move(*s);
        return bool(s);
    };
    do {
        const std::optional<QByteArrayView> key = c.key();
        if (!key)
            return std::nullopt;
        unsigned bit = 0;
        bool ok = false;
        if (*key == "email") {
            bit = email;
            ok = text(r.email);
        } else if (*key == "invitationMail") {
            bit = invitationMail;
            // Null leaves the field as it was constructed, the same as when the member is absent;
            // an empty text sets it to an empty string.
            if (c.null()) {
                ok = true;
            } else {
                QString mail;
                ok = text(mail);
                r.invitationMail = std::move(mail);
            }
        } else if (*key == "jsonCVData") {
            bit = jsonCVData;
            ok = readCVData(c, r.jsonCVData);
        } else if (*key == "name") {
            bit = name;
            ok = text(r.name);
        } else if (*key == "profession") {
            bit = profession;
            ok = text(r.profession);
        } else if (*key == "summarizedText") {
            bit = summarizedText;
            ok = text(r.summarizedText);
        } else if (*key == "file") {
            // The list carries no PDFs; bytes here are left to the typed reader.
            bit = file;
            ok = c.null();
        }
        if (!ok || (seen & bit))
            return std::nullopt;
        seen |= bit;
    } while (c.take(','));
    if (!c.take('}'))
        return std::nullopt;
    // Only white space may follow the closing brace: the row must use up all its bytes.
    c.space();
    if (c.p != c.end || (seen & required) != required)
        return std::nullopt;
    return r;
}
