/*
 * Turns embedding vectors from JSON text into floats, packs them into little-endian float32 blobs
 * and back, and does the arithmetic on them. The reading and writing of blobs goes through
 * loadFloat() and storeFloat(), so byte order is settled there and the rest can ignore the
 * processor. Bad text comes back from parseJsonArray() as an error value, while unpack() and
 * dotProduct() take the sizes they are given.
 */
#include "vectorblob.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace vectorblob {

namespace {

// The four characters that JSON counts as white space; std::isspace would take more and depends on
// the locale.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// memcpy instead of a cast, since p need not be aligned for a float.
float loadFloat(const std::byte* p)
{
    float f;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&f, p, sizeof f);
    } else {
        std::uint32_t u;
        std::memcpy(&u, p, sizeof u);
        u = __builtin_bswap32(u);
        std::memcpy(&f, &u, sizeof f);
    }
    return f;
}

void storeFloat(char* p, float f)
{
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    if constexpr (std::endian::native == std::endian::big)
        u = __builtin_bswap32(u);
    std::memcpy(p, &u, sizeof u);
}

} // namespace

tl::expected<std::vector<float>, QString> parseJsonArray(std::string_view text)
{
    std::vector<float> out;
    const char* p = text.data();
    const char* end = p + text.size();
    auto skipSpace = [&] {
        while (p < end && isSpace(*p))
            ++p;
    };
    skipSpace();
    if (p == end || *p != '[')
        return tl::unexpected(QStringLiteral("expected a JSON array of numbers"));
    ++p;
    skipSpace();
    // "[]" is accepted and gives an empty vector. A trailing comma is not: after "[1," the loop
    // expects a number and fails with element 1.
    if (p < end && *p == ']') {
        ++p;
    } else {
        for (;;) {
            skipSpace();
            // JSON numbers only: from_chars would also take "inf", "nan" and hex forms.
            if (p == end || !(*p == '-' || (*p >= '0' && *p <= '9')))
                return tl::unexpected(QStringLiteral("element %1 is not a number").arg(out.size()));
            double value = 0;
            const auto [next, ec] = std::from_chars(p, end, value, std::chars_format::general);
            // Checked again after narrowing: 1e39 is finite as a double but infinite as a float.
            if (ec != std::errc() || !std::isfinite(value) || !std::isfinite(float(value)))
                return tl::unexpected(
                    QStringLiteral("element %1 is not a finite float32 number").arg(out.size()));
            out.push_back(float(value));
            p = next;
            skipSpace();
            if (p < end && *p == ',') {
                ++p;
                continue;
            }
            if (p < end && *p == ']') {
                ++p;
                break;
            }
            // The element is already in `out`, so its index is size() - 1.
            return tl::unexpected(QStringLiteral("expected ',' or ']' after element %1").arg(out.size() - 1));
        }
    }
    skipSpace();
    if (p != end)
        return tl::unexpected(QStringLiteral("unexpected text after the array"));
    return out;
}

QByteArray pack(const std::vector<float>& values)
{
    QByteArray blob(qsizetype(values.size() * sizeof(float)), Qt::Uninitialized);
    for (std::size_t i = 0; i < values.size(); ++i)
        storeFloat(blob.data() + i * sizeof(float), values[i]);
    return blob;
}

std::vector<float> unpack(QByteArrayView blob)
{
    const auto* bytes = reinterpret_cast<const std::byte*>(blob.data());
    // The division rounds down: a blob of 10 bytes gives two floats and its last two bytes are
    // ignored.
    std::vector<float> out(std::size_t(blob.size()) / sizeof(float));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = loadFloat(bytes + i * sizeof(float));
    return out;
}

double dotProduct(const std::byte* a, const std::byte* b, std::size_t count)
{
    // Eight independent partial sums: the compiler keeps them in vector registers
    // and the loop is bound by memory, not by the latency of one long addition chain.
    float partial[8] = {};
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        for (int k = 0; k < 8; ++k)
            partial[k] += loadFloat(a + (i + k) * 4) * loadFloat(b + (i + k) * 4);
    }
    double sum = 0;
    for (const float s : partial)
        sum += s;
    // The tail that does not fill a group of eight: with count 10, elements 8 and 9 are added
    // here.
    for (; i < count; ++i)
        sum += double(loadFloat(a + i * 4)) * double(loadFloat(b + i * 4));
    return sum;
}

void normalize(std::vector<float>& values)
{
    double squares = 0;
    for (const float v : values)
        squares += double(v) * double(v);
    // An empty or zero vector has no direction, and scaling it would divide by zero.
    if (squares <= 0)
        return;
    const double scale = 1.0 / std::sqrt(squares);
    for (float& v : values)
        v = float(v * scale);
}

} // namespace vectorblob
