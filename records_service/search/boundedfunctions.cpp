/*
 * Replaces some of SQLite's string functions on a connection with versions whose running time is
 * bounded or that can be stopped. registerBoundedFunctions() hands SQLite a table of callbacks and
 * one shared Stopper, which the pattern matcher and printf fetch back as user data to ask whether
 * to give up. instr, replace and trim work on raw UTF-8 bytes and ask nobody. like and glob first
 * turn the pattern into tokens, then walk the text against them. printf only estimates the size
 * itself and leaves the formatting to a second, in-memory connection kept per thread, where the
 * built-in is still in place.
 */
#include "boundedfunctions.h"

#include <algorithm>
#include <cstring>
#include <QtGlobal>
#include <sqlite3.h>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The question to ask during long work and the argument it is asked with. The functions on a
// connection share one instance through sqlite3_user_data().
struct Stopper
{
    StopCheck stop;
    void* context;
};

// A UTF-8 continuation byte has the top bits 10: 0xa9 & 0xc0 is 0x80, so it is one; 0xc3 & 0xc0 is
// 0xc0, so it is not.
bool isContinuation(unsigned char byte)
{
    return (byte & 0xc0) == 0x80;
}

bool isContinuation(char byte)
{
    return isContinuation(static_cast<unsigned char>(byte));
}

// SQLite's own reading of one character: a lead byte takes every continuation byte
// that follows; overlong forms, surrogates and U+FFFE/U+FFFF read as U+FFFD.
char32_t readUtf8(const unsigned char*& p)
{
    // Must not be called at the terminating NUL, since p moves on before anything is checked.
    // Bytes below 0xc0, stray continuation bytes included, are returned as they are.
    char32_t c = *p++;
    if (c >= 0xc0) {
        static constexpr unsigned char firstBits[64] = {
            0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
            0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f,
            0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
            0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x00, 0x01, 0x02, 0x03, 0x00, 0x01, 0x00, 0x00,
        };
        c = firstBits[c - 0xc0];
        // No length is needed: the terminating NUL is not a continuation byte, so the loop ends
        // there even when the text is cut off inside a character.
        while (isContinuation(*p))
            c = (c << 6) + (0x3f & *p++);
        if (c < 0x80 || (c & 0xFFFFF800) == 0xD800 || (c & 0xFFFFFFFE) == 0xFFFE)
            c = 0xFFFD;
    }
    return c;
}

// --- instr --------------------------------------------------------------------------

void instrFunction(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    const int haystackType = sqlite3_value_type(argv[0]);
    const int needleType = sqlite3_value_type(argv[1]);
    // Returning without setting a result gives NULL; the other functions rely on this too.
    if (haystackType == SQLITE_NULL || needleType == SQLITE_NULL)
        return;
    // Mixed blob and text compare as text, as the built-in does.
    sqlite3_value* haystackValue = argv[0];
    sqlite3_value* needleValue = argv[1];
    sqlite3_value* copies[2] = {nullptr, nullptr};
    const bool isText = !(haystackType == SQLITE_BLOB && needleType == SQLITE_BLOB);
    if (isText && (haystackType == SQLITE_BLOB) != (needleType == SQLITE_BLOB)) {
        // Asking for the text of a blob can convert the value in place, so the conversion is done
        // on copies and the arguments stay as they came.
        copies[0] = haystackValue = sqlite3_value_dup(argv[0]);
        copies[1] = needleValue = sqlite3_value_dup(argv[1]);
    }
    auto release = [&copies] {
        sqlite3_value_free(copies[0]);
        sqlite3_value_free(copies[1]);
    };
    const void* haystack = isText ? static_cast<const void*>(sqlite3_value_text(haystackValue))
                                  : sqlite3_value_blob(haystackValue);
    // The size is asked after the text or blob, because fetching the text may convert the value,
    // and the byte count has to be that of the converted form.
    const int haystackSize = sqlite3_value_bytes(haystackValue);
    const void* needle =
        isText ? static_cast<const void*>(sqlite3_value_text(needleValue)) : sqlite3_value_blob(needleValue);
    const int needleSize = sqlite3_value_bytes(needleValue);
    // An empty needle is found at position 1, even in an empty haystack. This has to come before
    // the pointer check, as an empty blob is returned as a null pointer.
    if (needleSize == 0) {
        release();
        sqlite3_result_int(ctx, 1);
        return;
    }
    // A null pointer for something with a size means that memory ran out. An empty haystack may
    // well be null.
    if (!needle || (haystackSize && !haystack)) {
        release();
        sqlite3_result_error_nomem(ctx);
        return;
    }
    const auto* h = static_cast<const unsigned char*>(haystack);
    std::size_t from = 0;
    long long position = 0;
    while (true) {
        const void* found =
            ::memmem(h + from, std::size_t(haystackSize) - from, needle, std::size_t(needleSize));
        if (!found)
            break;
        const std::size_t at = std::size_t(static_cast<const unsigned char*>(found) - h);
        // Text is searched character by character: a match inside a character is none.
        if (!isText || at == 0 || !isContinuation(h[at])) {
            position = 1;
            // Positions count from 1, in characters for text and in bytes for blobs. Searching
            // "éa" (c3 a9 61) for "a" finds at = 2: a9 is skipped and 61 counted, giving 2 as
            // text; as blobs the answer is 3.
            for (std::size_t i = 1; i <= at; ++i)
                position += isText ? !isContinuation(h[i]) : 1;
            break;
        }
        // Moves one byte on, not past the whole match, because a real match may overlap the
        // rejected one. The needle has at least one byte, so from stays within the haystack.
        from = at + 1;
    }
    release();
    sqlite3_result_int64(ctx, position);
}

// --- replace ------------------------------------------------------------------------

void replaceFunction(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    const auto* text = sqlite3_value_text(argv[0]);
    if (!text)
        return;
    const std::size_t textSize = std::size_t(sqlite3_value_bytes(argv[0]));
    const auto* pattern = sqlite3_value_text(argv[1]);
    if (!pattern)
        return;
    // An empty pattern gives the first argument back, before the replacement is looked at, so a
    // NULL replacement does not make the result NULL here. A pattern starting with a NUL byte
    // counts as empty as well.
    if (pattern[0] == 0) {
        sqlite3_result_value(ctx, argv[0]);
        return;
    }
    const std::size_t patternSize = std::size_t(sqlite3_value_bytes(argv[1]));
    const auto* replacement = sqlite3_value_text(argv[2]);
    if (!replacement)
        return;
    const std::size_t replacementSize = std::size_t(sqlite3_value_bytes(argv[2]));
    // A limit of -1 only reads the current value and changes nothing.
    const auto limit = std::size_t(sqlite3_limit(sqlite3_context_db_handle(ctx), SQLITE_LIMIT_LENGTH, -1));

    std::string out;
    std::size_t from = 0;
    while (from + patternSize <= textSize) {
        const void* found = ::memmem(text + from, textSize - from, pattern, patternSize);
        if (!found)
            break;
        const std::size_t at = std::size_t(static_cast<const unsigned char*>(found) - text);
        out.append(reinterpret_cast<const char*>(text) + from, at - from);
        out.append(reinterpret_cast<const char*>(replacement), replacementSize);
        // The search goes on behind the match in the original text, so matches do not overlap and
        // inserted text is not searched again: replace('aaa', 'aa', 'b') gives 'ba'.
        from = at + patternSize;
        // The size the result would have if no further match came. Checking it after each match
        // stops a growing result soon after it passes the limit, instead of building it to the end
        // first.
        if (out.size() + (textSize - from) > limit) {
            sqlite3_result_error_toobig(ctx);
            return;
        }
    }
    out.append(reinterpret_cast<const char*>(text) + from, textSize - from);
    // out is local, so SQLite has to take its own copy (SQLITE_TRANSIENT).
    sqlite3_result_text64(ctx, out.data(), out.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// --- trim ---------------------------------------------------------------------------

// The characters of a trim set, found by their bytes. A character matches at an end of
// the text only if it is no longer than the run of continuation bytes there allows, so
// a look-up tries at most as many lengths as one character of the text has bytes.
class TrimSet
{
public:
    // Splits the NUL-terminated set into characters, numbered in the order they stand. Longer
    // characters are kept as views into the set, so its memory must outlive this object and stay
    // unchanged.
    explicit TrimSet(const unsigned char* set)
    {
        std::fill(std::begin(m_byteIndex), std::end(m_byteIndex), none);
        std::size_t index = 0;
        for (const unsigned char* p = set; *p; ++index) {
            const unsigned char* start = p;
            if (*p++ >= 0xc0)
                while (isContinuation(*p))
                    ++p;
            // One byte alone: ASCII, a stray continuation byte, or a lead byte with nothing after
            // it. A repeated byte keeps its first number.
            if (p - start == 1) {
                // Single bytes, the usual set, go straight to a table.
                if (m_byteIndex[*start] == none)
                    m_byteIndex[*start] = index;
                m_empty = false;
                continue;
            }
            m_chars.push_back(
                {std::string_view(reinterpret_cast<const char*>(start), std::size_t(p - start)), index});
        }
        // Where the set is not valid UTF-8 one character can be a prefix of another; the
        // first in the set wins then, as in the built-in.
        std::sort(m_chars.begin(), m_chars.end());
        // Equal characters were sorted by their number, so the one that std::unique keeps is the
        // earliest in the set.
        m_chars.erase(std::unique(m_chars.begin(), m_chars.end(),
                                  [](const Entry& a, const Entry& b) { return a.bytes == b.bytes; }),
                      m_chars.end());
        for (const Entry& e : m_chars)
            m_lengths.push_back(e.bytes.size());
        // Each length is kept once and in ascending order, which lets match() stop at the first
        // one that is too long.
        std::sort(m_lengths.begin(), m_lengths.end());
        m_lengths.erase(std::unique(m_lengths.begin(), m_lengths.end()), m_lengths.end());
        m_empty = m_empty && m_chars.empty();
    }

    bool empty() const { return m_empty; }

    // Length of the set character that the text starts (or ends) with, or 0.
    std::size_t match(std::string_view text, bool atEnd) const
    {
        if (text.empty())
            return 0;
        // The longest a matching character can be.
        std::size_t longest = 1;
        if (atEnd) {
            // Walks back over continuation bytes to the lead byte. For a text ending in "é" (c3
            // a9), a9 is a continuation byte, so longest becomes 2, and c3 ends the loop.
            while (longest < text.size() && isContinuation(text[text.size() - longest]))
                ++longest;
        } else {
            while (longest < text.size() && isContinuation(text[longest]))
                ++longest;
        }
        const unsigned char edge = static_cast<unsigned char>(atEnd ? text.back() : text.front());
        std::size_t best = m_byteIndex[edge] == none ? 0 : 1;
        // Without a single-byte match this is none, the largest size_t, so whichever longer
        // character is found first has a lower number and is taken.
        std::size_t bestIndex = m_byteIndex[edge];
        for (const std::size_t length : m_lengths) {
            if (length > longest)
                break;
            const std::string_view piece = atEnd ? text.substr(text.size() - length) : text.substr(0, length);
            // Number 0 sorts before or level with any entry of the same bytes, so the search lands
            // on that entry if there is one.
            const auto found = std::lower_bound(m_chars.begin(), m_chars.end(), Entry{piece, 0});
            // The place in the set decides, not the length. With a set of the lone byte a9
            // followed by "é", a text ending in "é" loses only a9, since that has number 0 and "é"
            // has 1.
            if (found != m_chars.end() && found->bytes == piece && found->index < bestIndex) {
                bestIndex = found->index;
                best = length;
            }
        }
        return best;
    }

private:
    struct Entry
    {
        std::string_view bytes;
        std::size_t index;
        bool operator<(const Entry& o) const { return bytes != o.bytes ? bytes < o.bytes : index < o.index; }
    };
    static constexpr std::size_t none = std::size_t(-1);
    std::size_t m_byteIndex[256];
    std::vector<Entry> m_chars;
    std::vector<std::size_t> m_lengths;
    bool m_empty = true;
};

// Sides is a bit mask: 1 trims the start, 2 the end, 3 both. With one argument the set is a single
// space.
template <int Sides> void trimFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return;
    const auto* in = sqlite3_value_text(argv[0]);
    if (!in)
        return;
    std::string_view text(reinterpret_cast<const char*>(in), std::size_t(sqlite3_value_bytes(argv[0])));
    const unsigned char* set = reinterpret_cast<const unsigned char*>(" ");
    if (argc == 2) {
        set = sqlite3_value_text(argv[1]);
        if (!set)
            return;
    }
    const TrimSet chars(set);
    if (!chars.empty()) {
        // match() returns 0 for an empty text, so these loops end even when everything is trimmed
        // away. The result is then an empty text, not NULL.
        if (Sides & 1)
            while (const std::size_t n = chars.match(text, false))
                text.remove_prefix(n);
        if (Sides & 2)
            while (const std::size_t n = chars.match(text, true))
                text.remove_suffix(n);
    }
    sqlite3_result_text64(ctx, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// --- like and glob ------------------------------------------------------------------

struct PatternToken
{
    enum class Kind
    {
        anyRun,  // % or *
        anyOne,  // _ or ?
        literal, // one character
        set,     // [...] of glob
        never,   // a malformed end: matches nothing
    };
    Kind kind;
    char32_t c = 0;
    bool invert = false;
    std::vector<std::pair<char32_t, char32_t>> ranges;
};

PatternToken token(PatternToken::Kind kind, char32_t c = 0)
{
    PatternToken t{kind, c, false, {}};
    return t;
}

// What sets LIKE and GLOB apart. A wildcard set to 0 is switched off, and its character is then
// read like an ordinary one.
struct PatternRules
{
    char32_t matchAll;
    char32_t matchOne;
    bool glob;
    bool noCase;
};

// Turns a NUL-terminated pattern into tokens once, so that the matcher need not read escapes and
// sets again each time it backtracks. escape is 0 when there is none.
std::vector<PatternToken> parsePattern(const unsigned char* p, PatternRules rules, char32_t escape)
{
    std::vector<PatternToken> tokens;
    while (*p) {
        const char32_t c = readUtf8(p);
        if (rules.matchAll && c == rules.matchAll) {
            // Runs next to each other match the same as one, so 'a%%b' becomes a, run, b.
            if (tokens.empty() || tokens.back().kind != PatternToken::Kind::anyRun)
                tokens.push_back(token(PatternToken::Kind::anyRun));
        } else if (!rules.glob && escape && c == escape) {
            // An escape character with nothing after it makes the whole pattern unmatchable, not
            // an error.
            if (!*p) {
                tokens.push_back(token(PatternToken::Kind::never));
                break;
            }
            tokens.push_back(token(PatternToken::Kind::literal, readUtf8(p)));
        } else if (rules.glob && c == U'[') {
            PatternToken set = token(PatternToken::Kind::set);
            char32_t priorC = 0;
            char32_t c2 = *p ? readUtf8(p) : 0;
            if (c2 == U'^') {
                set.invert = true;
                c2 = *p ? readUtf8(p) : 0;
            }
            // A ']' right after '[' or '[^' is a member of the set and does not close it: '[]a]'
            // matches ']' or 'a'.
            if (c2 == U']') {
                set.ranges.push_back({U']', U']'});
                c2 = *p ? readUtf8(p) : 0;
            }
            while (c2 && c2 != U']') {
                // A hyphen makes a range only between two characters; in '[a-]' it stands for
                // itself. priorC is cleared after a range, so '[a-c-e]' holds a to c, the hyphen
                // and e.
                if (c2 == U'-' && *p != ']' && *p != 0 && priorC > 0) {
                    c2 = readUtf8(p);
                    set.ranges.push_back({priorC, c2});
                    priorC = 0;
                } else {
                    set.ranges.push_back({c2, c2});
                    priorC = c2;
                }
                c2 = *p ? readUtf8(p) : 0;
            }
            // The pattern ended before the closing ']'.
            if (!c2) {
                tokens.push_back(token(PatternToken::Kind::never));
                break;
            }
            tokens.push_back(std::move(set));
        } else if (rules.matchOne && c == rules.matchOne) {
            tokens.push_back(token(PatternToken::Kind::anyOne));
        } else {
            tokens.push_back(token(PatternToken::Kind::literal, c));
        }
    }
    return tokens;
}

char32_t asciiLower(char32_t c)
{
    return c >= U'A' && c <= U'Z' ? c + 32 : c;
}

bool tokenMatches(const PatternToken& token, char32_t c, bool noCase)
{
    switch (token.kind) {
    case PatternToken::Kind::anyOne:
        return true;
    case PatternToken::Kind::literal:
        // Case is ignored for ASCII letters only: 'A' matches 'a', but 'É' does not match 'é'.
        return token.c == c || (noCase && c < 0x80 && token.c < 0x80 && asciiLower(c) == asciiLower(token.c));
    case PatternToken::Kind::set: {
        bool seen = false;
        for (const auto& [low, high] : token.ranges)
            seen = seen || (c >= low && c <= high);
        return seen != token.invert;
    }
    // Runs are handled by matchPattern() before it asks here, and never has to fail for each
    // character.
    default:
        return false;
    }
}

enum class MatchResult
{
    match,
    noMatch,
    stopped,
};

// Wildcard matching with one backtracking point: every token but a run matches exactly
// one character, so the latest run is the only one worth moving. Steps are at most the
// product of the lengths, and the stopper is asked every few thousand of them.
MatchResult matchPattern(const std::vector<PatternToken>& tokens, const unsigned char* text, bool noCase,
                         const Stopper& stopper)
{
    std::size_t t = 0;
    const unsigned char* s = text;
    std::size_t runToken = std::size_t(-1);
    const unsigned char* runText = nullptr;
    unsigned steps = 0;
    while (*s) {
        if (++steps % 4096 == 0 && stopper.stop(stopper.context))
            return MatchResult::stopped;
        // The run first takes no characters. Its place is remembered, replacing that of an earlier
        // run.
        if (t < tokens.size() && tokens[t].kind == PatternToken::Kind::anyRun) {
            runToken = t++;
            runText = s;
            continue;
        }
        const unsigned char* next = s;
        const char32_t c = readUtf8(next);
        if (t < tokens.size() && tokenMatches(tokens[t], c, noCase)) {
            ++t;
            s = next;
            continue;
        }
        if (runToken == std::size_t(-1))
            return MatchResult::noMatch;
        // Lets the run take one more character and tries again behind it. For '%ab' on 'aab', the
        // second a fails against b, the run then takes the first a, and 'ab' matches. runText is
        // not beyond s, where a character still stands, so this cannot step over the terminator.
        t = runToken + 1;
        readUtf8(runText);
        s = runText;
    }
    // At the end of the text only runs can still match, as they accept nothing. There is no
    // backtracking here: a longer run would leave even less text for the remaining tokens.
    while (t < tokens.size() && tokens[t].kind == PatternToken::Kind::anyRun)
        ++t;
    return t == tokens.size() ? MatchResult::match : MatchResult::noMatch;
}

// SQLite passes the pattern first: X LIKE Y arrives as like(Y, X), with the escape character as an
// optional third argument.
template <bool Glob> void likeFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    const auto* stopper = static_cast<const Stopper*>(sqlite3_user_data(ctx));
    sqlite3* db = sqlite3_context_db_handle(ctx);
    PatternRules rules = Glob ? PatternRules{U'*', U'?', true, false} : PatternRules{U'%', U'_', false, true};
    // Checked before anything is parsed, as the matching work can grow with the pattern length
    // times the text length.
    if (sqlite3_value_bytes(argv[0]) > sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1)) {
        sqlite3_result_error(ctx, "LIKE or GLOB pattern too complex", -1);
        return;
    }
    char32_t escape = 0;
    if (argc == 3) {
        const auto* e = sqlite3_value_text(argv[2]);
        if (!e)
            return;
        const unsigned char* p = e;
        if (!*p) {
            sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
            return;
        }
        escape = readUtf8(p);
        if (*p) {
            sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
            return;
        }
        // parsePattern() looks for the wildcard before the escape, so a wildcard used as the
        // escape must be switched off here. With '%' as the escape, '10%%' then matches the text
        // '10%'.
        if (escape == rules.matchAll)
            rules.matchAll = 0;
        if (escape == rules.matchOne)
            rules.matchOne = 0;
    }
    const auto* pattern = sqlite3_value_text(argv[0]);
    const auto* text = sqlite3_value_text(argv[1]);
    if (!pattern || !text)
        return;
    const std::vector<PatternToken> tokens = parsePattern(pattern, rules, escape);
    switch (matchPattern(tokens, text, rules.noCase, *stopper)) {
    case MatchResult::match:
        sqlite3_result_int(ctx, 1);
        break;
    case MatchResult::noMatch:
        sqlite3_result_int(ctx, 0);
        break;
    case MatchResult::stopped:
        // Fails the calling statement as an interrupted one, so that a match cut short is not
        // mistaken for a row that does not match.
        sqlite3_result_error_code(ctx, SQLITE_INTERRUPT);
        break;
    }
}

// --- printf, format -----------------------------------------------------------------

// The least number of bytes a format can write with these arguments: every width, and
// every precision but that of the text conversions (which only cuts a text short). SQLite
// pads and repeats one byte per step of a loop, and keeps looping after its length limit
// has been passed, so that printf('%.*c', 2000000000, 'a') runs for seconds inside one
// call before it gives up with NULL; with the least size known, the NULL comes at once.
qint64 leastFormattedSize(const unsigned char* format, int argc, sqlite3_value** argv)
{
    int next = 1; // the format is argv[0]
    // The value of a '*'. A negative width means left-justified at the same size, so -5 counts as
    // 5; a missing argument counts as 0.
    const auto intArgument = [&]() -> qint64 {
        if (next >= argc)
            return 0;
        const int v = int(sqlite3_value_int64(argv[next++]));
        return v < 0 ? -qint64(v) : qint64(v);
    };
    qint64 total = 0;
    for (const unsigned char* p = format; *p; ++p) {
        if (*p != '%') {
            ++total;
            continue;
        }
        qint64 width = 0;
        qint64 precision = 0;
        bool inPrecision = false;
        unsigned digits = 0;
        ++p;
        for (;; ++p) {
            const unsigned char c = *p;
            if (c == 0)
                return total;
            // A zero is a flag only before other digits: in '%010d' the first 0 is a flag, and the
            // 1 and the second 0 make the width 10.
            if (std::strchr("-+ #!0,l", c) && !(c == '0' && digits > 0)) {
                continue;
            }
            if (c >= '0' && c <= '9') {
                digits = digits * 10 + unsigned(c - '0');
                (inPrecision ? precision : width) = qint64(digits & 0x7fffffff);
                continue;
            }
            if (c == '*') {
                (inPrecision ? precision : width) = intArgument();
                continue;
            }
            if (c == '.') {
                inPrecision = true;
                digits = 0;
                continue;
            }
            break;
        }
        const unsigned char conversion = *p;
        if (conversion == '%') {
            total += std::max<qint64>(width, 1);
            continue;
        }
        if (!std::strchr("dsgzqQwcouxXfeEGipr", conversion))
            return total; // SQLite stops at a conversion it does not know, and at n, T and S
        // The converted value uses up an argument too, or a later '*' would read the wrong one:
        // for '%d%*d' with 1, 50, 2 the width is 50, not 1.
        if (next < argc)
            ++next;
        const bool cutsText = std::strchr("szqQw", conversion) != nullptr;
        // Width and precision overlap, so the larger one counts: '%10.3s' adds 10, while '%.3s'
        // adds 0 because the text may be empty.
        total += std::max(width, cutsText ? 0 : precision);
    }
    return total;
}

// A connection of this thread without the bounded versions, on which SQLite's own printf
// makes the text once the size is known to be within bounds.
class PlainFormatter
{
public:
    ~PlainFormatter()
    {
        for (sqlite3_stmt* statement : m_statements)
            sqlite3_finalize(statement);
        sqlite3_close(m_db);
    }

    // Returns the prepared printf call for this many arguments, or null on failure. Opened and
    // prepared on first use, then kept, with argc as the index. The statement still belongs to the
    // formatter.
    sqlite3_stmt* statement(int argc)
    {
        if (!m_db && sqlite3_open_v2(":memory:", &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            return nullptr;
        if (std::size_t(argc) >= m_statements.size())
            m_statements.resize(std::size_t(argc) + 1, nullptr);
        sqlite3_stmt*& statement = m_statements[std::size_t(argc)];
        if (!statement) {
            std::string sql = "SELECT printf(";
            for (int i = 1; i <= argc; ++i)
                sql += (i > 1 ? ",?" : "?") + std::to_string(i);
            sql += ')';
            if (sqlite3_prepare_v2(m_db, sql.c_str(), int(sql.size()), &statement, nullptr) != SQLITE_OK)
                return nullptr;
        }
        return statement;
    }
    sqlite3* db() const { return m_db; }

private:
    sqlite3* m_db = nullptr;
    std::vector<sqlite3_stmt*> m_statements;
};

void printfFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (argc < 1)
        return;
    const auto* format = sqlite3_value_text(argv[0]);
    if (!format)
        return;
    sqlite3* caller = sqlite3_context_db_handle(ctx);
    const int limit = sqlite3_limit(caller, SQLITE_LIMIT_LENGTH, -1);
    const qint64 least = leastFormattedSize(format, argc, argv);
    if (least > limit) {
        sqlite3_result_null(ctx); // what SQLite's own answers for a text past the limit
        return;
    }
    // Tens of megabytes take SQLite a noticeable while: not begun past the time limit.
    const auto* stopper = static_cast<const Stopper*>(sqlite3_user_data(ctx));
    if (least > (1 << 20) && stopper->stop(stopper->context)) {
        sqlite3_result_error_code(ctx, SQLITE_INTERRUPT);
        return;
    }
    // One per thread, so no two threads meet on its connection or its statements, and later calls
    // on the thread reuse them.
    thread_local PlainFormatter formatter;
    sqlite3_stmt* statement = formatter.statement(argc);
    if (!statement) {
        sqlite3_result_error_nomem(ctx);
        return;
    }
    // Set again on each call, because the same thread may serve connections with different limits.
    sqlite3_limit(formatter.db(), SQLITE_LIMIT_LENGTH, limit);
    for (int i = 0; i < argc; ++i)
        sqlite3_bind_value(statement, i + 1, argv[i]);
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW) {
        sqlite3_result_value(ctx, sqlite3_column_value(statement, 0));
    } else if (rc == SQLITE_TOOBIG) {
        sqlite3_result_error_toobig(ctx);
    } else if (rc == SQLITE_NOMEM) {
        sqlite3_result_error_nomem(ctx);
    } else {
        sqlite3_result_error(ctx, sqlite3_errmsg(formatter.db()), -1);
        // Must follow sqlite3_result_error(), which sets the code back to SQLITE_ERROR; the
        // message stays.
        sqlite3_result_error_code(ctx, rc);
    }
    // Only now, as the column value handed on above ends with the reset. Clearing the bindings
    // then lets go of arguments that may be megabytes long, instead of holding them until the
    // thread's next call.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
}

} // namespace

// Here context is only stored, so it must stay valid for as long as statements on db can call
// these functions.
int registerBoundedFunctions(sqlite3* db, StopCheck stop, void* context)
{
    // Without SQLITE_DETERMINISTIC, SQLite would refuse these functions in places such as
    // expression indexes, where the built-ins are allowed.
    constexpr int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    auto* stopper = new Stopper{stop, context};
    struct Function
    {
        const char* name;
        int argc;
        void (*call)(sqlite3_context*, int, sqlite3_value**);
    };
    // SQLite replaces a function separately for each argument count, so trim and like are listed
    // once per form; a form left out would keep the built-in. -1 accepts any number of arguments.
    const Function functions[] = {
        {"instr", 2, instrFunction},      {"replace", 3, replaceFunction}, {"trim", 1, trimFunction<3>},
        {"trim", 2, trimFunction<3>},     {"ltrim", 1, trimFunction<1>},   {"ltrim", 2, trimFunction<1>},
        {"rtrim", 1, trimFunction<2>},    {"rtrim", 2, trimFunction<2>},   {"like", 2, likeFunction<false>},
        {"like", 3, likeFunction<false>}, {"glob", 2, likeFunction<true>}, {"printf", -1, printfFunction},
        {"format", -1, printfFunction},
    };
    // The stopper lives as long as the connection: the first function owns it.
    void (*destroy)(void*) = [](void* p) { delete static_cast<Stopper*>(p); };
    bool first = true;
    for (const Function& f : functions) {
        const int rc = sqlite3_create_function_v2(db, f.name, f.argc, flags, stopper, f.call, nullptr,
                                                  nullptr, first ? destroy : nullptr);
        if (first && rc != SQLITE_OK) {
            delete stopper;
            return rc;
        }
        first = false;
        // Functions registered before the failure stay in place, so the connection is then left
        // with a mix of bounded and built-in ones.
        if (rc != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
}
