/*
 * Accepts a text as JSON only if two readers agree. parseStrictJson() lets QJsonDocument parse it
 * first, then runs RfcGrammar over the same text as a recursive descent check that builds no
 * values. The checker's methods share one position and one fault, and the first fault ends the
 * walk. The caller gets Qt's document, or a description from whichever reader refused the text.
 */
#include "strictjson.h"

#include "common/jsonparseerrortext.h"

#include <optional>
#include <QJsonParseError>

namespace {

// A second, stricter reading of text that QJsonDocument has already accepted. Qt's parser
// takes more than RFC 8259 allows: raw control characters and unknown escapes ("\'",
// "\x41", "\a") inside strings, and numbers such as "1.", ".5" or "1.e5". Models write
// such answers when they drift from JSON; they must take the tolerant path.
class RfcGrammar
{
public:
    // Keeps only a view, so the text must outlive the checker.
    explicit RfcGrammar(QStringView text)
        : m_text(text)
    {}

    // The first fault found, or none.
    std::optional<QString> fault()
    {
        skipSpace();
        value();
        skipSpace();
        if (!m_fault && m_at != m_text.size())
            fail(QStringLiteral("garbage at the end of the document"));
        return m_fault;
    }

private:
    bool atEnd() const { return m_at >= m_text.size(); }
    // Gives a null character at the end, which matches no mark or digit, so callers can compare
    // without a bounds check. A value missing at the end falls through to number() and is reported
    // as an illegal number.
    char16_t peek() const { return atEnd() ? u'\0' : m_text.at(m_at).unicode(); }
    bool isDigit() const { return !atEnd() && peek() >= u'0' && peek() <= u'9'; }

    // Keeps the first description and jumps to the end of the text. Later calls may fail again
    // while the recursion unwinds, but they cannot replace the original fault.
    void fail(QString description)
    {
        if (!m_fault)
            m_fault = std::move(description);
        m_at = m_text.size();
    }

    void skipSpace()
    {
        while (!atEnd() && (peek() == u' ' || peek() == u'\t' || peek() == u'\n' || peek() == u'\r'))
            ++m_at;
    }

    void expect(char16_t c)
    {
        if (peek() != c)
            fail(QStringLiteral("unexpected character"));
        else
            ++m_at;
    }

    void value()
    {
        if (m_fault)
            return;
        switch (peek()) {
        case u'{':
            object();
            break;
        case u'[':
            array();
            break;
        case u'"':
            string();
            break;
        case u't':
            literal(u"true");
            break;
        case u'f':
            literal(u"false");
            break;
        case u'n':
            literal(u"null");
            break;
        default:
            number();
        }
    }

    // Items between an opening mark (already read) and `close`, separated by commas.
    template <class Item> void sequence(char16_t close, Item item)
    {
        // Emptiness is settled before the loop, so a comma must be followed by another item. In
        // "[1,]" the value after the comma starts at "]", which number() refuses.
        skipSpace();
        if (peek() == close) {
            ++m_at;
            return;
        }
        while (!m_fault) {
            skipSpace();
            item();
            skipSpace();
            if (peek() != u',')
                break;
            ++m_at;
        }
        expect(close);
    }

    void object()
    {
        expect(u'{');
        // A member name must be a string; string() itself checks for the opening quote.
        sequence(u'}', [this] {
            string();
            skipSpace();
            expect(u':');
            skipSpace();
            value();
        });
    }

    void array()
    {
        expect(u'[');
        sequence(u']', [this] { value(); });
    }

    void literal(QStringView word)
    {
        if (m_text.sliced(m_at).startsWith(word))
            m_at += word.size();
        else
            fail(QStringLiteral("unexpected character"));
    }

    void string()
    {
        expect(u'"');
        while (!m_fault) {
            if (atEnd())
                return fail(QStringLiteral("unterminated string"));
            const char16_t c = peek();
            // The position moves on before the character is judged, so escape() starts at the
            // character after the backslash.
            ++m_at;
            if (c == u'"')
                return;
            if (c < 0x20)
                return fail(QStringLiteral("unescaped control character in string"));
            if (c == u'\\')
                escape();
        }
    }

    void escape()
    {
        static constexpr QStringView simple = u"\"\\/bfnrt";
        const char16_t c = peek();
        ++m_at;
        if (simple.contains(QChar(c)))
            return;
        if (c == u'u' && m_at + 4 <= m_text.size()) {
            bool hex = true;
            for (const QChar h : m_text.sliced(m_at, 4))
                hex =
                    hex && ((h >= u'0' && h <= u'9') || (h >= u'a' && h <= u'f') || (h >= u'A' && h <= u'F'));
            if (hex) {
                m_at += 4;
                return;
            }
        }
        fail(QStringLiteral("invalid escape sequence"));
    }

    // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
    void number()
    {
        const auto malformed = [this] { fail(QStringLiteral("illegal number")); };
        if (peek() == u'-')
            ++m_at;
        // A leading zero stands alone. In "01" the zero is taken here and the 1 is caught by the
        // last test of this method, while "-0.5e+3" passes through each optional part.
        if (peek() == u'0') {
            ++m_at;
        } else if (isDigit()) {
            while (isDigit())
                ++m_at;
        } else {
            return malformed();
        }
        if (peek() == u'.') {
            ++m_at;
            if (!isDigit())
                return malformed();
            while (isDigit())
                ++m_at;
        }
        if (peek() == u'e' || peek() == u'E') {
            ++m_at;
            if (peek() == u'+' || peek() == u'-')
                ++m_at;
            if (!isDigit())
                return malformed();
            while (isDigit())
                ++m_at;
        }
        // "01" or "1.5.2": digits or marks that no number can continue with.
        if (isDigit() || peek() == u'.' || peek() == u'e' || peek() == u'E')
            malformed();
    }

    QStringView m_text;
    qsizetype m_at = 0;
    std::optional<QString> m_fault;
};

} // namespace

tl::expected<QJsonDocument, QString> parseStrictJson(const QString& text)
{
    QJsonParseError error;
    // Qt runs first, so its own syntax errors are the ones reported, and its nesting limit also
    // bounds the recursion of the checker.
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || document.isNull())
        return tl::unexpected(jsonParseErrorText(error.error));
    if (std::optional<QString> fault = RfcGrammar(text).fault())
        return tl::unexpected(std::move(*fault));
    return document;
}
