/*
 * Builds the list and file replies as raw bytes, without a JSON document in between. ListReply
 * opens the array in its constructor, add() appends one object per row and finish() closes it.
 * take() may empty the buffer between rows, because the comma depends on m_first and not on what
 * the buffer holds. CV data in the expected plain form is copied as stored; otherwise it is parsed
 * and written again.
 */
#include "replywriter.h"

#include "common/jsonreader.h"
#include "common/jsonstring.h"
#include "records/jsoncvdata.h"

#include <vector>

namespace replywriter {

namespace {

// Expects 0 to 15, which the caller ensures by masking with 0xf; 11 gives 'a' + 1, so 'b'.
char hexDigit(unsigned value)
{
    return char(value < 10 ? '0' + value : 'a' + value - 10);
}

void appendStringList(QByteArray& out, const QStringList& items)
{
    out += '[';
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += ',';
        appendString(out, items[i]);
    }
    out += ']';
}

void appendByteList(QByteArray& out, QByteArrayView bytes)
{
    // A byte takes at most three digits and a comma, so one allocation is enough: 3 bytes reserve
    // 14, and [255,255,255] needs 13.
    out.reserve(out.size() + bytes.size() * 4 + 2);
    out += '[';
    char number[4];
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // Where char is signed, byte 0xff would otherwise become -1 and then a huge unsigned
        // number.
        unsigned v = static_cast<unsigned char>(bytes[i]);
        int n = 0;
        if (v >= 100)
            number[n++] = char('0' + v / 100);
        // Tested against v itself, so an inner zero is kept: 105 writes 1, then 105 / 10 % 10 = 0,
        // then 5, while 7 writes one digit.
        if (v >= 10)
            number[n++] = char('0' + v / 10 % 10);
        number[n++] = char('0' + v % 10);
        if (i > 0)
            out += ',';
        out.append(number, n);
    }
    out += ']';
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
    // Moves p only when the whole word matches, so after a failed try another word can be tested
    // at the same place, as list does with the bracket and then the comma.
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
            // Non-ASCII bytes must pass here, and as signed values they would fall below 0x20.
            // Whether they form UTF-8 is checked once for the whole text at the end.
            const auto c = static_cast<unsigned char>(*p);
            if (c == '\\' || c < 0x20)
                return false;
            ++p;
        }
        if (p == end)
            return false;
        ++p;
        // A view into the caller's text, not a copy: it is valid only as long as that text is.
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
            // The space is optional, so the result is ignored. The output drops it: ["a", "b"] is
            // written as ["a","b"].
            literal(" ");
        }
    };
    QByteArrayView gender;
    std::vector<QByteArrayView> soft, tech, languages;
    // The whole text must match, up to its last byte, before anything is appended. That is what
    // lets the caller fall back to the parser with its buffer unchanged.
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

void appendString(QByteArray& out, QStringView text)
{
    out += '"';
    // Lone surrogates cannot be UTF-8; Qt writes them as \u escapes.
    bool valid = true;
    // The high-surrogate case also steps over its partner, so a low surrogate met at the top of
    // the loop has none and makes the text invalid.
    for (qsizetype i = 0; i < text.size() && valid; ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate())
            valid = i + 1 < text.size() && text[++i].isLowSurrogate();
        else if (c.isLowSurrogate())
            valid = false;
    }
    if (valid) {
        appendJsonStringContent(out, text.toUtf8());
    } else {
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            const bool paired = (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate());
            if (paired) {
                // Both halves are converted together, since neither is a character by itself.
                appendJsonStringContent(out, text.sliced(i, 2).toUtf8());
                ++i;
            } else if (c.isSurrogate()) {
                out += "\\u";
                // Four digits from the highest down: 0xd83d is taken apart by shifts of 12, 8, 4
                // and 0 into d83d.
                for (int shift = 12; shift >= 0; shift -= 4)
                    out += hexDigit((c.unicode() >> shift) & 0xf);
            } else {
                appendJsonStringContent(out, QStringView(&c, 1).toUtf8());
            }
        }
    }
    out += '"';
}

ListReply::ListReply()
    : m_out("{\"response\":[")
{
    m_out.reserve(1 << 20);
}

void ListReply::add(const ListedRow& row)
{
    QByteArray& out = m_out;
    // m_first stays false after take(), so the first row of a later piece still starts with the
    // comma that joins it to the piece before.
    if (!m_first)
        out += ',';
    m_first = false;
    // Members in the order Qt's JSON objects keep them: sorted by key. The stored texts
    // are UTF-8 already and only need escaping.
    auto member = [&out](const char* key, QByteArrayView utf8, bool first = false) {
        if (!first)
            out += ',';
        out += '"';
        out += key;
        out += "\":\"";
        appendJsonStringContent(out, utf8);
        out += '"';
    };
    out += '{';
    member("email", row.email, true);
    member("invitationMail", row.invitationMail);
    out += ",\"jsonCVData\":";
    // On failure the buffer still ends right after the key, so the longer way can write its object
    // from there.
    if (!appendPlainCVData(out, row.jsonCVData)) {
        const JSONCVData cv = JSONCVData::read(JsonReader::parse(row.jsonCVData.toByteArray()));
        out += "{\"gender\":";
        appendString(out, cv.gender);
        out += ",\"languages\":";
        appendStringList(out, cv.languages);
        out += ",\"softSkills\":";
        appendStringList(out, cv.softSkills);
        out += ",\"techSkills\":";
        appendStringList(out, cv.techSkills);
        out += '}';
    }
    member("name", row.name);
    member("profession", row.profession);
    member("summarizedText", row.summarizedText);
    out += '}';
}

QByteArray ListReply::take()
{
    QByteArray out = std::move(m_out);
    // Assigned anew so that the member is a known empty array after the move, whatever the move
    // left in it.
    m_out = QByteArray();
    m_out.reserve(1 << 20);
    return out;
}

QByteArray ListReply::finish()
{
    m_out += "]}";
    // Returns only what was added since the last take(), plus the closing brackets. The object is
    // used up after this.
    return std::move(m_out);
}

QByteArray fileReply(const std::optional<QByteArray>& file)
{
    // A missing file gives an object without the member, while a present but empty one gives
    // {"file":[]}.
    if (!file)
        return QByteArrayLiteral("{}");
    QByteArray out = "{\"file\":";
    appendByteList(out, *file);
    out += '}';
    return out;
}

} // namespace replywriter
