#include "searchsqltranslator.h"

#include "sqltokenizer.h"

#include <vector>

namespace {

struct Piece
{
    QString text;
    SqlToken::Kind kind;
    bool primary = false; // a finished operand: a name, a call, a parenthesised group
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
tl::expected<QString, QString> memberLabel(const Piece& name)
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
    return sqlStringLiteral(QStringLiteral("$.\"") + inner + QLatin1Char('"'));
}

// Index of the first piece of the operand that ends at the last piece of `out`, or -1.
qsizetype operandStart(const std::vector<Piece>& out)
{
    qsizetype i = qsizetype(out.size()) - 1;
    while (i >= 0 && (out[i].kind == SqlToken::Kind::space || out[i].kind == SqlToken::Kind::comment))
        --i;
    if (i < 0)
        return -1;
    if (out[i].primary)
        return i;
    if (isName(out[i])) {
        // schema.table.column
        qsizetype start = i;
        while (start >= 2 && out[start - 1].kind == SqlToken::Kind::punct && out[start - 1].text == u"." &&
               isName(out[start - 2]))
            start -= 2;
        return start;
    }
    if (out[i].kind == SqlToken::Kind::punct && out[i].text == u")") {
        int depth = 0;
        for (qsizetype j = i; j >= 0; --j) {
            if (out[j].kind != SqlToken::Kind::punct)
                continue;
            if (out[j].text == u")")
                ++depth;
            else if (out[j].text == u"(" && --depth == 0)
                return (j > 0 && out[j - 1].kind == SqlToken::Kind::word) ? j - 1 : j;
        }
    }
    return -1;
}

} // namespace

tl::expected<QString, QString> translateSearchSql(QStringView sql)
{
    const QList<SqlToken> tokens = tokenizeSql(sql);
    std::vector<Piece> out;
    out.reserve(std::size_t(tokens.size()));
    for (qsizetype t = 0; t < tokens.size(); ++t) {
        const SqlToken& token = tokens[t];
        const bool isPath = token.kind == SqlToken::Kind::punct && token.text(sql) == u"::";
        if (!isPath) {
            out.push_back(Piece{token.text(sql).toString(), token.kind});
            continue;
        }
        const qsizetype start = operandStart(out);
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
        const auto label = memberLabel(Piece{tokens[m].text(sql).toString(), tokens[m].kind});
        if (!label)
            return tl::unexpected(label.error());
        QString operand;
        for (std::size_t i = std::size_t(start); i < out.size(); ++i)
            operand += out[i].text;
        out.resize(std::size_t(start));
        out.push_back(
            Piece{QLatin1Char('(') + operand.trimmed() + QLatin1String("->") + *label + QLatin1Char(')'),
                  SqlToken::Kind::punct, true});
        t = m;
    }
    QString result;
    result.reserve(sql.size() + 16);
    for (const Piece& p : out)
        result += p.text;
    return result;
}
