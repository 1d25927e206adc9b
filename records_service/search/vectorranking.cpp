/*
 * Recognises an ordering key that ranks rows by their dot product with one constant vector. The
 * key is tokenized, trivia is dropped, and a cursor walks the rest once from left to right against
 * the two accepted shapes; the first mismatch ends the attempt with no result. A match returns the
 * product call, cut from the key's own text, and the constant as numbers.
 */
#include "vectorranking.h"

#include "sqltokenizer.h"
#include "storage/vectorblob.h"

#include <QList>

namespace {

// A cursor over the tokens of a text. A match moves it on and a mismatch leaves it in place, so
// calls can be chained with || and stop at the first failure. The text is only viewed, so it must
// outlive the reader.
struct Reader
{
    QStringView sql;
    QList<SqlToken> tokens;
    qsizetype at = 0;

    bool word(QLatin1StringView text)
    {
        if (at < tokens.size() && tokens[at].kind == SqlToken::Kind::word && tokenIs(tokens[at], sql, text)) {
            ++at;
            return true;
        }
        return false;
    }
    bool punct(QLatin1StringView text)
    {
        if (at < tokens.size() && tokens[at].kind == SqlToken::Kind::punct && tokens[at].text(sql) == text) {
            ++at;
            return true;
        }
        return false;
    }
    // A minus is matched as a token of its own. If no number follows it, the cursor goes back to
    // before the sign.
    std::optional<double> number()
    {
        bool negative = false;
        const qsizetype start = at;
        if (punct(QLatin1StringView("-")))
            negative = true;
        if (at < tokens.size() && tokens[at].kind == SqlToken::Kind::number) {
            bool ok = false;
            const double value = tokens[at].text(sql).toDouble(&ok);
            if (ok) {
                ++at;
                return negative ? -value : value;
            }
        }
        at = start;
        return std::nullopt;
    }
    bool done() const { return at == tokens.size(); }
};

// dot_product(vector, JSON_ARRAY_PACK('...')), with the vector's text.
std::optional<std::pair<qsizetype, QString>> product(Reader& r)
{
    const qsizetype first = r.at;
    if (!r.word(QLatin1StringView("dot_product")) || !r.punct(QLatin1StringView("(")) ||
        !r.word(QLatin1StringView("vector")) || !r.punct(QLatin1StringView(",")) ||
        !r.word(QLatin1StringView("json_array_pack")) || !r.punct(QLatin1StringView("(")))
        return std::nullopt;
    if (r.at >= r.tokens.size() || r.tokens[r.at].kind != SqlToken::Kind::string)
        return std::nullopt;
    const QStringView literal = r.tokens[r.at].text(r.sql);
    ++r.at;
    // A lone quote both begins and ends the literal, so at least two characters are needed before
    // the outer pair is cut off.
    if (literal.size() < 2 || !literal.endsWith(u'\'') || !r.punct(QLatin1StringView(")")) ||
        !r.punct(QLatin1StringView(")")))
        return std::nullopt;
    // Undo SQL's quoting: 'it''s' becomes it's.
    QString text = literal.sliced(1, literal.size() - 2).toString();
    text.replace(QStringLiteral("''"), QStringLiteral("'"));
    return std::pair{first, text};
}

} // namespace

std::optional<VectorRanking> vectorRanking(QStringView key)
{
    Reader r{key, {}, 0};
    for (const SqlToken& token : tokenizeSql(key)) {
        if (!token.isTrivia())
            r.tokens.append(token);
    }
    std::optional<std::pair<qsizetype, QString>> found;
    qsizetype productEnd = 0;
    // Clamping, shifting and scaling up never reverse an order. With GREATEST(0, LEAST(1, (d + 1)
    // * 0.5)), products of 0.2 and 0.6 give 0.6 and 0.8.
    if (r.word(QLatin1StringView("greatest"))) {
        if (!r.punct(QLatin1StringView("(")) || !r.number() || !r.punct(QLatin1StringView(",")) ||
            !r.word(QLatin1StringView("least")) || !r.punct(QLatin1StringView("(")) || !r.number() ||
            !r.punct(QLatin1StringView(",")) || !r.punct(QLatin1StringView("(")))
            return std::nullopt;
        found = product(r);
        productEnd = r.at;
        if (!found || !r.punct(QLatin1StringView("+")) || !r.number() || !r.punct(QLatin1StringView(")")) ||
            !r.punct(QLatin1StringView("*")))
            return std::nullopt;
        const auto scale = r.number();
        // A negative factor would reverse the order and zero would make all keys equal. The
        // negated comparison turns away a NaN too.
        if (!scale || !(*scale > 0) || !r.punct(QLatin1StringView(")")) || !r.punct(QLatin1StringView(")")))
            return std::nullopt;
    } else {
        found = product(r);
        productEnd = r.at;
    }
    // Anything after the matched shape, such as a further * -1, could change the order, so
    // leftover tokens rule the key out.
    if (!found || !r.done())
        return std::nullopt;
    const QString text = found->second;
    const QByteArray utf8 = text.toUtf8();
    auto query = vectorblob::parseJsonArray(std::string_view(utf8.constData(), std::size_t(utf8.size())));
    if (!query || query->empty())
        return std::nullopt;
    const SqlToken& first = r.tokens[found->first];
    // productEnd is one past the closing parenthesis of the call, hence the step back.
    const SqlToken& last = r.tokens[productEnd - 1];
    return VectorRanking{key.sliced(first.begin, last.end - first.begin).toString(), std::move(*query)};
}
