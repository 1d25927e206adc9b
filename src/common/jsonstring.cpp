#include "jsonstring.h"

#include <cstdint>
#include <cstring>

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
    const auto hasZero = [](std::uint64_t x) { return ((x - ones) & ~x & highs) != 0; };
    const bool control = ((w - ones * 0x20) & ~w & highs) != 0;
    return control || hasZero(w ^ (ones * '"')) || hasZero(w ^ (ones * '\\'));
}

} // namespace

void appendJsonStringContent(QByteArray& out, QByteArrayView utf8)
{
    const char* p = utf8.data();
    const char* end = p + utf8.size();
    while (p < end) {
        // Copy the run that needs no escape in one go, eight bytes at a look.
        const char* run = p;
        std::uint64_t word;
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
