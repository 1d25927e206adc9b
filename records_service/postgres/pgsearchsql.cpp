/*
 * Rewrites a search, already in the translator's PostgreSQL dialect, into the text the server
 * runs, so that it answers as SQLite would. The text is split into tokens, and one pass copies
 * them to the output, changing function calls, names, numbers, LIKE and ORDER BY where the two
 * databases differ. A dot product with a constant vector becomes a column name, and its packed
 * vector is handed back for the caller to compute the products. Only after the pass, when the
 * number of vectors is known, are the joins that supply those columns put in place of the table
 * name.
 */
#include "pgsearchsql.h"

#include "search/sqltokenizer.h"
#include "storage/vectorblob.h"

#include <iterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <vector>

namespace {

// Words that may stand before "(" without naming a function.
bool isKeyword(const QString& lower)
{
    // The lookup expects lower case. A word missing here that stands before "(" is taken for a
    // function, and refuses the whole search unless it is one of the functions below.
    static const QSet<QString> words = {
        QStringLiteral("select"), QStringLiteral("from"),    QStringLiteral("where"),
        QStringLiteral("and"),    QStringLiteral("or"),      QStringLiteral("not"),
        QStringLiteral("in"),     QStringLiteral("exists"),  QStringLiteral("as"),
        QStringLiteral("on"),     QStringLiteral("when"),    QStringLiteral("then"),
        QStringLiteral("else"),   QStringLiteral("case"),    QStringLiteral("is"),
        QStringLiteral("like"),   QStringLiteral("between"), QStringLiteral("distinct"),
        QStringLiteral("by"),     QStringLiteral("limit"),   QStringLiteral("offset"),
        QStringLiteral("having"), QStringLiteral("values"),  QStringLiteral("using"),
        QStringLiteral("join"),   QStringLiteral("union"),   QStringLiteral("all"),
        QStringLiteral("cast"),   QStringLiteral("escape"),  QStringLiteral("over"),
        QStringLiteral("filter"), QStringLiteral("with"),    QStringLiteral("end"),
        QStringLiteral("group"),  QStringLiteral("order"),   QStringLiteral("intersect"),
        QStringLiteral("except"), QStringLiteral("text"),    QStringLiteral("jsonb"),
    };
    return words.contains(lower);
}

// Functions that read only their arguments, bounded by them, with the same meaning
// on both databases.
bool isAllowedFunction(const QString& lower)
{
    // An aggregate added here must also be added to the words that clear `plain` in
    // toPostgresSearch. Otherwise ", id" would be appended to the ORDER BY of an aggregate query,
    // which PostgreSQL rejects.
    static const QSet<QString> names = {
        QStringLiteral("lower"),  QStringLiteral("upper"), QStringLiteral("length"),
        QStringLiteral("abs"),    QStringLiteral("round"), QStringLiteral("coalesce"),
        QStringLiteral("nullif"), QStringLiteral("count"), QStringLiteral("sum"),
        QStringLiteral("avg"),    QStringLiteral("min"),   QStringLiteral("max"),
        QStringLiteral("trim"),   QStringLiteral("ltrim"), QStringLiteral("rtrim"),
    };
    return names.contains(lower);
}

// These are written with the quenda_search prefix. For greatest and least the prefix matters:
// without it PostgreSQL would use its built-in forms, which skip NULL arguments.
bool isDialectFunction(const QString& lower)
{
    return lower == u"json_array_contains_string" || lower == u"json_array_pack" || lower == u"dot_product" ||
           lower == u"greatest" || lower == u"least";
}

// The tokens of a text, addressed by their index in `list`, where trivia count too. `sql` is only
// a view, so the text must outlive this object.
struct Tokens
{
    QStringView sql;
    QList<SqlToken> list;

    QString text(qsizetype i) const { return list[i].text(sql).toString(); }
    QString lower(qsizetype i) const { return text(i).toLower(); }
    // Out-of-range indexes give false, so the results of nextSignificant (the list's size at the
    // end) and previousSignificant (-1 at the start) can be passed without a check. text() and
    // lower() have no such guard.
    bool is(qsizetype i, QLatin1StringView t) const
    {
        return i >= 0 && i < list.size() && tokenIs(list[i], sql, t);
    }
    qsizetype nextSignificant(qsizetype i) const
    {
        for (++i; i < list.size(); ++i)
            if (!list[i].isTrivia())
                return i;
        return list.size();
    }
    qsizetype previousSignificant(qsizetype i) const
    {
        for (--i; i >= 0; --i)
            if (!list[i].isTrivia())
                return i;
        return -1;
    }
    // The ")" that closes the "(" at `open`, or the end.
    qsizetype closing(qsizetype open) const
    {
        // For "(a(b)c)" the depth goes 1, 2, 1, 0 and the last ")" is returned. With an unclosed
        // "(" the result is the list's size, which callers must rule out before they skip to it.
        int depth = 0;
        for (qsizetype i = open; i < list.size(); ++i) {
            if (is(i, QLatin1StringView("(")))
                ++depth;
            else if (is(i, QLatin1StringView(")")) && --depth == 0)
                return i;
        }
        return list.size();
    }
    // The significant tokens of each argument of the call whose "(" is at `open` and
    // whose ")" is at `close`.
    std::vector<std::vector<qsizetype>> arguments(qsizetype open, qsizetype close) const
    {
        // Starts with one empty argument, so a call without arguments gives one empty list, not
        // none. "f(a, g(b, c))" gives two: the comma inside g is at inner depth 1 and stays with
        // the second.
        std::vector<std::vector<qsizetype>> args(1);
        int inner = 0;
        for (qsizetype k = open + 1; k < close; ++k) {
            if (list[k].isTrivia())
                continue;
            if (is(k, QLatin1StringView("(")))
                ++inner;
            else if (is(k, QLatin1StringView(")")))
                --inner;
            if (inner == 0 && is(k, QLatin1StringView(","))) {
                args.emplace_back();
                continue;
            }
            args.back().push_back(k);
        }
        return args;
    }
    // The significant tokens of [from, to).
    std::vector<qsizetype> significant(qsizetype from, qsizetype to) const
    {
        std::vector<qsizetype> out;
        for (qsizetype i = from; i < to; ++i)
            if (!list[i].isTrivia())
                out.push_back(i);
        return out;
    }
};

// PostgreSQL keeps the case of quoted names but folds unquoted ones to lower case, while SQLite
// ignores case in both. Folding here lets "Name" find the column name. The result is always in
// double quotes: `My``Col` becomes "my`col", and "A""b" becomes "a""b".
QString foldedName(const QString& quoted)
{
    QString inner = quoted.mid(1, quoted.size() - 2);
    if (quoted.front() == u'"')
        inner.replace(QLatin1String("\"\""), QLatin1String("\""));
    else if (quoted.front() == u'`')
        inner.replace(QLatin1String("``"), QLatin1String("`"));
    inner = inner.toLower();
    inner.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

// Accepts vector or x.vector, quoted or not. Any other expression, even (vector) in parentheses,
// is not recognised, and the dot product is then left to the server's function.
bool isVectorColumn(const Tokens& t, const std::vector<qsizetype>& arg)
{
    const auto named = [&t](qsizetype i, QStringView name) {
        const SqlToken::Kind kind = t.list[i].kind;
        if (kind == SqlToken::Kind::word)
            return t.lower(i) == name;
        return kind == SqlToken::Kind::quotedName &&
               foldedName(t.text(i)) == QLatin1Char('"') + name + QLatin1Char('"');
    };
    if (arg.size() == 1)
        return named(arg[0], u"vector");
    return arg.size() == 3 && t.is(arg[1], QLatin1StringView(".")) &&
           (t.list[arg[0]].kind == SqlToken::Kind::word ||
            t.list[arg[0]].kind == SqlToken::Kind::quotedName) &&
           named(arg[2], u"vector");
}

// JSON_ARRAY_PACK('[...]'): the literal's text.
std::optional<QString> packedLiteral(const Tokens& t, const std::vector<qsizetype>& arg)
{
    // Exactly four tokens: the name, "(", one string literal and ")". A computed argument has no
    // text to read here, so it gives none.
    if (arg.size() != 4 || t.list[arg[0]].kind != SqlToken::Kind::word ||
        t.lower(arg[0]) != u"json_array_pack" || !t.is(arg[1], QLatin1StringView("(")) ||
        t.list[arg[2]].kind != SqlToken::Kind::string || !t.is(arg[3], QLatin1StringView(")")))
        return std::nullopt;
    const QString literal = t.text(arg[2]);
    // A string token without its closing quote is not taken, since the cut below removes one
    // character at each end.
    if (literal.size() < 2 || !literal.endsWith(u'\''))
        return std::nullopt;
    QString inner = literal.mid(1, literal.size() - 2);
    inner.replace(QLatin1String("''"), QLatin1String("'"));
    return inner;
}

// The members of the CV data whose skills a GIN index holds (see the schema).
bool isIndexedMember(QStringView literal)
{
    return literal == u"'techSkills'" || literal == u"'softSkills'" || literal == u"'languages'";
}

// JSON_ARRAY_CONTAINS_STRING(jsonCVData::member, 'text') as containment, which the GIN
// index of the member answers: for an array, containment of ["text"] is exactly
// "one of its string elements is text" (case and escapes as written, duplicates
// alike); anything else contains nothing, and a missing member is NULL on both
// sides. The member is read as the index reads it, through quenda_search.cv_member,
// which gives NULL where PostgreSQL cannot read the text as JSON (the insert is not
// refused for it); alone, so that the server estimates how many rows meet it and
// reads a common skill's rows in order rather than sorting them.
std::optional<QString> skillContainment(const Tokens& t, const std::vector<std::vector<qsizetype>>& args)
{
    // None means only that the index form does not apply; the caller then writes the ordinary
    // function call instead.
    if (args.size() != 2 || args[1].size() != 1 || t.list[args[1][0]].kind != SqlToken::Kind::string)
        return std::nullopt;
    // Parentheses are dropped only while the first one closes at the last token, so "(a) -> (b)"
    // keeps its own. The shape below begins with "(" but ends with "text", so it is never stripped
    // itself.
    std::vector<qsizetype> a = args[0];
    // Parentheses around the whole argument change nothing.
    while (a.size() > 2 && t.is(a.front(), QLatin1StringView("(")) && t.closing(a.front()) == a.back())
        a = std::vector<qsizetype>(a.begin() + 1, a.end() - 1);
    // What the dialect makes of jsonCVData::member: ((jsonCVData)::jsonb->'member')::text.
    static const char* const shape[] = {"(",  "(",     nullptr, ")",  "::",  "jsonb",
                                        "->", nullptr, ")",     "::", "text"};
    // The comparison is token by token, so the shape must follow what the translator writes: if
    // that changes, searches still work but no longer through the index. The two nullptr places, 2
    // and 7, are the column and the member, checked after the loop.
    if (a.size() != std::size(shape))
        return std::nullopt;
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (shape[k] && !t.is(a[k], QLatin1StringView(shape[k])))
            return std::nullopt;
    }
    const SqlToken& column = t.list[a[2]];
    const QString member = t.text(a[7]);
    if (column.kind != SqlToken::Kind::word || t.lower(a[2]) != u"jsoncvdata" ||
        t.list[a[7]].kind != SqlToken::Kind::string || !isIndexedMember(member))
        return std::nullopt;
    const QString literal = t.text(args[1][0]);
    if (literal.size() < 2 || !literal.endsWith(u'\''))
        return std::nullopt;
    // The text passes through two quotings: the SQL one is undone, the JSON one is applied by
    // QJsonDocument, then quotes are doubled again for SQL. 'C''s' becomes C's, then ["C's"], then
    // '["C''s"]'.
    QString needle = literal.mid(1, literal.size() - 2);
    needle.replace(QLatin1String("''"), QLatin1String("'"));
    QString array = QString::fromUtf8(QJsonDocument(QJsonArray{needle}).toJson(QJsonDocument::Compact));
    array.replace(QLatin1String("'"), QLatin1String("''"));
    const QString contained = QStringLiteral(" @> '") + array + QStringLiteral("'::jsonb");
    // The two-string arg() fills both places in one pass, so a "%1" or "%2" inside the searched
    // text stays as it is.
    return QStringLiteral("(quenda_search.cv_member(jsoncvdata, %1)%2)").arg(member, contained);
}

// An ORDER BY still being copied. `depth` is the parenthesis depth it stands at; the two indexes
// are the last significant tokens of the current sort term at that depth, -1 when there are none
// yet, and are what nullsClause decides on.
struct OrderBy
{
    int depth;
    bool tieBreak = false; // ties in insertion order, as SQLite leaves them
    qsizetype lastSignificant = -1;
    qsizetype beforeLast = -1;
};

// SQLite sorts NULL below every value and PostgreSQL above, so the place of NULLs is written out
// for each sort term: first when ascending, last when descending.
QString nullsClause(const Tokens& t, const OrderBy& order)
{
    if (order.lastSignificant < 0)
        return {};
    if (t.is(order.lastSignificant, QLatin1StringView("desc")))
        return QStringLiteral(" NULLS LAST ");
    // Both words are needed: in "order by last" the word is a column, and the term still gets
    // NULLS FIRST.
    if ((t.is(order.lastSignificant, QLatin1StringView("first")) ||
         t.is(order.lastSignificant, QLatin1StringView("last"))) &&
        t.is(order.beforeLast, QLatin1StringView("nulls")))
        return {};
    return QStringLiteral(" NULLS FIRST ");
}

} // namespace

// Fails with `invalid` when a constant vector cannot be parsed and with `refused` when a function
// is in none of the lists. Otherwise `sql` expects two parameters for each entry of packedQueries,
// ids then products, in the same order.
tl::expected<PgSearchSql, SearchError> toPostgresSearch(QStringView translated)
{
    Tokens t{translated, tokenizeSql(translated)};
    PgSearchSql out;
    QString& sql = out.sql;
    std::vector<OrderBy> orders;
    bool tieBroken = false;             // the rows are in a total order of the query's own
    std::vector<qsizetype> tablePlaces; // offsets in `sql` where "curriculums" stood as a table
    int depth = 0;
    // Ties of a plain query over the table come in insertion order, as SQLite gives
    // them; a query that groups, joins or aggregates is left to PostgreSQL.
    bool plain = true;
    // A pass of its own, because `plain` must be settled for the whole query before the first
    // ORDER BY is met. A "select" that is not the first significant token means a subquery, a
    // compound or a WITH, and clears it too.
    for (qsizetype i = 0; i < t.list.size(); ++i) {
        if (t.list[i].kind != SqlToken::Kind::word)
            continue;
        const QString lower = t.lower(i);
        if (lower == u"distinct" || lower == u"group" || lower == u"join" || lower == u"union" ||
            lower == u"intersect" || lower == u"except" || lower == u"count" || lower == u"sum" ||
            lower == u"avg" || lower == u"min" || lower == u"max" || lower == u"having" || lower == u"over" ||
            (lower == u"select" && t.previousSignificant(i) >= 0))
            plain = false;
    }
    // Ends the innermost ORDER BY, and must run before the token that follows the clause is
    // written: "order by name desc limit 5" becomes "order by name desc NULLS LAST , id limit 5".
    const auto closeOrder = [&] {
        sql += nullsClause(t, orders.back());
        if (orders.back().tieBreak) {
            sql += QStringLiteral(", id ");
            tieBroken = true;
        }
        orders.pop_back();
    };
    for (qsizetype i = 0; i < t.list.size(); ++i) {
        const SqlToken& token = t.list[i];
        // Only tokens at the clause's own depth count. In "order by round(a, 2) desc" the comma is
        // one level deeper, so it does not end the sort term, and "desc" is the last token noted.
        if (!orders.empty() && orders.back().depth == depth && !token.isTrivia()) {
            // A comma ends one sort term: its NULLS clause goes before the comma, and the indexes
            // are reset so that the next term is judged by its own tokens.
            if (t.is(i, QLatin1StringView(",")) && !orders.empty()) {
                sql += nullsClause(t, orders.back());
                orders.back().lastSignificant = orders.back().beforeLast = -1;
                sql += t.text(i);
                continue;
            }
            if (t.is(i, QLatin1StringView("limit")) || t.is(i, QLatin1StringView("offset")) ||
                t.is(i, QLatin1StringView(";")) || t.is(i, QLatin1StringView(")")) ||
                t.is(i, QLatin1StringView("union")) || t.is(i, QLatin1StringView("except")) ||
                t.is(i, QLatin1StringView("intersect")))
                closeOrder();
            else {
                orders.back().beforeLast = orders.back().lastSignificant;
                orders.back().lastSignificant = i;
            }
        }
        if (t.is(i, QLatin1StringView("(")))
            ++depth;
        else if (t.is(i, QLatin1StringView(")"))) {
            // Runs before `depth` is lowered, while it is still the depth inside the parentheses,
            // where such a clause was opened.
            while (!orders.empty() && orders.back().depth >= depth)
                closeOrder();
            --depth;
        }
        switch (token.kind) {
        case SqlToken::Kind::word: {
            const QString lower = t.lower(i);
            const qsizetype next = t.nextSignificant(i);
            if (lower == u"order" && t.is(next, QLatin1StringView("by"))) {
                sql += t.text(i);
                for (qsizetype k = i + 1; k <= next; ++k)
                    sql += t.text(k);
                i = next;
                // Only the outermost ORDER BY of a plain query gets the tie-break on id; one
                // inside parentheses gets just its NULLS clauses.
                orders.push_back(OrderBy{depth, plain && depth == 0});
                continue;
            }
            if (t.is(next, QLatin1StringView("(")) && !isKeyword(lower)) {
                if (lower == u"json_array_contains_string") {
                    const qsizetype close = t.closing(next);
                    // When the call cannot be put as containment, it falls through to the schema's
                    // function of the same name below.
                    if (const auto contained = skillContainment(t, t.arguments(next, close));
                        contained && close < t.list.size()) {
                        sql += *contained;
                        // Jumping to the ")" leaves `depth` right, since neither parenthesis of
                        // the call is counted.
                        i = close;
                        continue;
                    }
                }
                if (lower == u"dot_product") {
                    const qsizetype close = t.closing(next);
                    const std::vector<std::vector<qsizetype>> args = t.arguments(next, close);
                    // The product is the same either way round, so the column may be the first or
                    // the second argument. Without a constant vector on the other side, the call
                    // goes to the schema's dot_product.
                    std::optional<QString> literal;
                    if (args.size() == 2 && isVectorColumn(t, args[0]))
                        literal = packedLiteral(t, args[1]);
                    else if (args.size() == 2 && isVectorColumn(t, args[1]))
                        literal = packedLiteral(t, args[0]);
                    if (literal && close < t.list.size()) {
                        const QByteArray utf8 = literal->toUtf8();
                        const auto parsed = vectorblob::parseJsonArray(
                            std::string_view(utf8.constData(), size_t(utf8.size())));
                        if (!parsed)
                            return tl::unexpected(
                                SearchError{SearchError::Kind::invalid,
                                            QStringLiteral("JSON_ARRAY_PACK: ") + parsed.error()});
                        // Appended before it is numbered, so the first is quenda_dot_1. A literal
                        // written in two calls gets two entries and two columns.
                        out.packedQueries.append(vectorblob::pack(*parsed));
                        sql += QStringLiteral("quenda_dot_%1").arg(out.packedQueries.size());
                        i = close;
                        continue;
                    }
                }
                if (isDialectFunction(lower)) {
                    sql += QStringLiteral("quenda_search.") + lower;
                    continue;
                }
                // A function has to be listed to pass, so one that exists only on the server
                // cannot be reached by a search.
                if (!isAllowedFunction(lower))
                    return tl::unexpected(
                        SearchError{SearchError::Kind::refused,
                                    QStringLiteral("the function %1 is not allowed").arg(t.text(i))});
                sql += t.text(i);
                continue;
            }
            // SQLite's LIKE ignores the case of ASCII letters by default, PostgreSQL's does not.
            // The word is also in isKeyword, so that "like (" reaches this line instead of being
            // refused as a function.
            if (lower == u"like") {
                sql += QStringLiteral("ILIKE");
                continue;
            }
            // The offset is taken in the output just before the name is written, and stays good
            // because the rest of the pass only appends.
            if (lower == u"curriculums") {
                const qsizetype before = t.previousSignificant(i);
                if (t.is(before, QLatin1StringView("from")) || t.is(before, QLatin1StringView("join")))
                    tablePlaces.push_back(sql.size());
            }
            sql += t.text(i);
            continue;
        }
        case SqlToken::Kind::quotedName:
            sql += foldedName(t.text(i));
            continue;
        // PostgreSQL reads 0.5 as numeric; the cast makes it a double, as SQLite computes.
        // Integers stay as they are, so integer division remains integer.
        case SqlToken::Kind::number: {
            const QString number = t.text(i);
            sql += number;
            if (number.contains(u'.') || number.contains(u'e') || number.contains(u'E'))
                sql += QStringLiteral("::float8");
            continue;
        }
        default:
            sql += t.text(i);
        }
    }
    // An ORDER BY with no LIMIT or other word after it is still open at the end of the text.
    while (!orders.empty())
        closeOrder();
    if (!out.packedQueries.isEmpty()) {
        // The products joined in by id, under the table's own name.
        const auto joined = [&](QStringView join, QStringView view) {
            // With one vector and LEFT JOIN, the table becomes (SELECT c.*, d1.d AS quenda_dot_1
            // FROM quenda_search.curriculums c LEFT JOIN unnest($1::bigint[], $2::float8[]) AS
            // d1(id, d) ON d1.id = c.id) AS curriculums. The second vector takes $3 and $4.
            QString from = QStringLiteral("(SELECT c.*");
            QString joins;
            for (qsizetype k = 1; k <= out.packedQueries.size(); ++k) {
                from += QStringLiteral(", d%1.d AS quenda_dot_%1").arg(k);
                joins +=
                    QStringLiteral(" %1 unnest($%2::bigint[], $%3::float8[]) AS d%4(id, d) ON d%4.id = c.id")
                        .arg(join)
                        .arg(2 * k - 1)
                        .arg(2 * k)
                        .arg(k);
            }
            from += QStringLiteral(" FROM ") + view + QStringLiteral(" c") + joins + QStringLiteral(") AS ");
            QString text = sql;
            // From the last place to the first, so that the text inserted does not shift the
            // offsets still to be used.
            for (auto place = tablePlaces.rbegin(); place != tablePlaces.rend(); ++place) {
                // "curriculums" is kept as the alias, unless one follows.
                const qsizetype after = *place + qsizetype(QStringLiteral("curriculums").size());
                QStringView rest = QStringView(text).sliced(after).trimmed();
                const bool aliased = !rest.isEmpty() && (rest.front().isLetter() || rest.front() == u'"') &&
                                     !rest.startsWith(u"where", Qt::CaseInsensitive) &&
                                     !rest.startsWith(u"order", Qt::CaseInsensitive) &&
                                     !rest.startsWith(u"limit", Qt::CaseInsensitive) &&
                                     !rest.startsWith(u"group", Qt::CaseInsensitive);
                // The four characters cut are the trailing " AS ", since the query's own alias
                // follows: "curriculums c" becomes "(...) c".
                if (aliased)
                    text.replace(*place, after - *place, from.left(from.size() - 4));
                else
                    text.insert(*place, from);
            }
            return text;
        };
        // Over the given rows alone, the view of the résumés in no order: the server then
        // reads just those rows. The order comes from the query's own, ties in
        // insertion order; a query that reads the table twice is not given this form.
        if (tablePlaces.size() == 1 && tieBroken)
            out.onlyGiven = joined(u"JOIN", u"quenda_search.curriculums_unordered");
        // Must come after onlyGiven is made: `joined` starts from `sql` and its recorded offsets,
        // which no longer fit once `sql` is replaced. LEFT JOIN keeps the rows whose id is not
        // among the parameters, with a NULL product.
        sql = joined(u"LEFT JOIN", u"quenda_search.curriculums");
    }
    return out;
}
