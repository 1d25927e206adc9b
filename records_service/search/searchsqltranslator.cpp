#include "searchsqltranslator.h"

#include "sqltokenizer.h"

#include <vector>

namespace {

// The output is built as pieces that are only ever appended: a path expression opens
// its parenthesis by a count on its first piece and closes it with a piece of its own
// that points back at that first piece, so each `::` costs the same whatever stands
// before it and the whole translation stays linear in the text.
struct Piece
{
    QString text;
    SqlToken::Kind kind;
    qsizetype operandStart = -1; // on a closing piece: where its operand starts
    int opens = 0;               // parentheses opened before this piece by paths
};

bool isKeyword(const QString& word)
{
    static const QStringList keywords = {
        QStringLiteral("select"), QStringLiteral("from"),    QStringLiteral("where"),
        QStringLiteral("and"),    QStringLiteral("or"),      QStringLiteral("not"),
        QStringLiteral("by"),     QStringLiteral("on"),      QStringLiteral("as"),
        QStringLiteral("when"),   QStringLiteral("then"),    QStringLiteral("else"),
        QStringLiteral("case"),   QStringLiteral("is"),      QStringLiteral("in"),
        QStringLiteral("like"),   QStringLiteral("between"), QStringLiteral("distinct"),
        QStringLiteral("having"), QStringLiteral("limit"),
    };
    return keywords.contains(word, Qt::CaseInsensitive);
}

bool isName(const Piece& p)
{
    return p.kind == SqlToken::Kind::quotedName || (p.kind == SqlToken::Kind::word && !isKeyword(p.text));
}

QString sqlStringLiteral(const QString& text)
{
    QString out = text;
    out.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

// The JSON path argument of `->` for a member name as written after `::`.
tl::expected<QString, QString> memberLabel(const Piece& name, SearchDialect dialect)
{
    if (name.kind == SqlToken::Kind::word)
        return sqlStringLiteral(name.text);
    // A quoted name: "a b", `a b` or [a b].
    QString inner = name.text.mid(1, name.text.size() - 2);
    const QChar open = name.text.front();
    if (open == u'"')
        inner.replace(QLatin1String("\"\""), QLatin1String("\""));
    else if (open == u'`')
        inner.replace(QLatin1String("``"), QLatin1String("`"));
    if (inner.contains(u'"'))
        return tl::unexpected(QStringLiteral("a member name after '::' cannot contain '\"'"));
    if (dialect == SearchDialect::postgres)
        return sqlStringLiteral(inner);
    return sqlStringLiteral(QStringLiteral("$.\"") + inner + QLatin1Char('"'));
}

// Index of the first piece of the operand that ends at the last piece of `out`, or -1.
// `matching` holds, for each ")" piece, the index of its "(".
qsizetype operandStart(const std::vector<Piece>& out, const std::vector<qsizetype>& matching)
{
    qsizetype i = qsizetype(out.size()) - 1;
    while (i >= 0 && (out[i].kind == SqlToken::Kind::space || out[i].kind == SqlToken::Kind::comment))
        --i;
    if (i < 0)
        return -1;
    if (out[i].operandStart >= 0)
        return out[i].operandStart;
    if (isName(out[i])) {
        // schema.table.column
        qsizetype start = i;
        while (start >= 2 && out[start - 1].kind == SqlToken::Kind::punct && out[start - 1].text == u"." &&
               isName(out[start - 2]))
            start -= 2;
        return start;
    }
    if (out[i].kind == SqlToken::Kind::punct && out[i].text == u")") {
        const qsizetype j = matching[std::size_t(i)];
        if (j >= 0)
            return (j > 0 && out[j - 1].kind == SqlToken::Kind::word) ? j - 1 : j;
    }
    return -1;
}

} // namespace

tl::expected<QString, QString> translateSearchSql(QStringView sql, SearchDialect dialect)
{
    const bool postgres = dialect == SearchDialect::postgres;
    const QList<SqlToken> tokens = tokenizeSql(sql);
    std::vector<Piece> out;
    out.reserve(std::size_t(tokens.size()));
    std::vector<qsizetype> matching; // per piece; -1 unless a ")" with its "("
    matching.reserve(std::size_t(tokens.size()));
    std::vector<qsizetype> openParens;
    for (qsizetype t = 0; t < tokens.size(); ++t) {
        const SqlToken& token = tokens[t];
        const bool isPath = token.kind == SqlToken::Kind::punct && token.text(sql) == u"::";
        if (!isPath) {
            qsizetype match = -1;
            if (token.kind == SqlToken::Kind::punct && token.text(sql) == u"(") {
                openParens.push_back(qsizetype(out.size()));
            } else if (token.kind == SqlToken::Kind::punct && token.text(sql) == u")" &&
                       !openParens.empty()) {
                match = openParens.back();
                openParens.pop_back();
            }
            out.push_back(Piece{token.text(sql).toString(), token.kind});
            matching.push_back(match);
            continue;
        }
        const qsizetype start = operandStart(out, matching);
        if (start < 0)
            return tl::unexpected(
                QStringLiteral("'::' at offset %1 has no column before it").arg(token.begin));
        qsizetype m = t + 1;
        while (m < tokens.size() && tokens[m].isTrivia())
            ++m;
        if (m == tokens.size() ||
            (tokens[m].kind != SqlToken::Kind::word && tokens[m].kind != SqlToken::Kind::quotedName))
            return tl::unexpected(
                QStringLiteral("'::' at offset %1 must be followed by a member name").arg(token.begin));
        const auto label = memberLabel(Piece{tokens[m].text(sql).toString(), tokens[m].kind}, dialect);
        if (!label)
            return tl::unexpected(label.error());
        // Spaces between the operand and '::' are dropped, as the operand is written
        // tight against its arrow.
        for (qsizetype i = qsizetype(out.size()) - 1; i > start && out[i].kind == SqlToken::Kind::space; --i)
            out[i].text.clear();
        out[std::size_t(start)].opens += postgres ? 3 : 1;
        const QString closing =
            postgres ? QString(QLatin1String(")::jsonb->") + *label + QLatin1String(")::text)"))
                     : QString(QLatin1String("->") + *label + QLatin1Char(')'));
        out.push_back(Piece{closing, SqlToken::Kind::punct, start});
        matching.push_back(-1);
        t = m;
    }
    qsizetype size = 0;
    for (const Piece& p : out)
        size += p.opens + p.text.size();
    QString result;
    result.reserve(size);
    for (const Piece& p : out) {
        if (p.opens)
            result.append(QString(p.opens, QLatin1Char('(')));
        result += p.text;
    }
    return result;
}
