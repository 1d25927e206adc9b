/*
 * Recognises searches of the form SELECT items FROM curriculums [WHERE condition] ORDER BY key
 * [ASC or DESC] LIMIT n and splits them into a ranking query and a query that reads one row.
 * planTopK works on tokens, checks the form clause by clause and copies the parts as source text;
 * rankSql and fetchSql then put them into new statements. Whatever does not fit the form yields no
 * plan instead of an error.
 */
#include "topkplan.h"

#include "sqltokenizer.h"

#include <QList>
#include <QSet>

namespace {

// LIMIT 1000 still gets a plan, LIMIT 1001 does not.
constexpr int maxLimit = 1000;

// Functions whose value depends on their arguments alone, so computing them twice
// for a row gives the same value.
const QSet<QString>& deterministicFunctions()
{
    // Lower case, because the lookup uses Token::lower. A missing name only costs the plan,
    // whereas a function like random() here could rank a row by one value and show another.
    static const QSet<QString> names = {
        QStringLiteral("dot_product"),
        QStringLiteral("json_array_pack"),
        QStringLiteral("greatest"),
        QStringLiteral("least"),
        QStringLiteral("json_array_contains_string"),
        QStringLiteral("abs"),
        QStringLiteral("coalesce"),
        QStringLiteral("ifnull"),
        QStringLiteral("nullif"),
        QStringLiteral("iif"),
        QStringLiteral("lower"),
        QStringLiteral("upper"),
        QStringLiteral("length"),
        QStringLiteral("round"),
        QStringLiteral("substr"),
        QStringLiteral("substring"),
        QStringLiteral("trim"),
        QStringLiteral("ltrim"),
        QStringLiteral("rtrim"),
        QStringLiteral("instr"),
        QStringLiteral("replace"),
        QStringLiteral("json_extract"),
        QStringLiteral("json"),
        QStringLiteral("json_array_length"),
        QStringLiteral("json_type"),
        QStringLiteral("typeof"),
        QStringLiteral("hex"),
        QStringLiteral("cast"),
    };
    return names;
}

// Keywords that may stand right before an opening parenthesis inside an expression.
const QSet<QString>& keywordsBeforeParen()
{
    // Without these, the parenthesis in IN (1, 2) or AND (a OR b) would look like a call to an
    // unlisted function and cost the plan.
    static const QSet<QString> words = {
        QStringLiteral("in"),    QStringLiteral("and"),  QStringLiteral("or"),     QStringLiteral("not"),
        QStringLiteral("when"),  QStringLiteral("then"), QStringLiteral("else"),   QStringLiteral("case"),
        QStringLiteral("is"),    QStringLiteral("like"), QStringLiteral("glob"),   QStringLiteral("between"),
        QStringLiteral("where"), QStringLiteral("by"),   QStringLiteral("select"),
    };
    return words;
}

// Words that start a clause of their own; inside the parts this plan keeps they
// would mean another form of query.
const QSet<QString>& clauseWords()
{
    static const QSet<QString> words = {
        QStringLiteral("from"),    QStringLiteral("where"),  QStringLiteral("group"),
        QStringLiteral("having"),  QStringLiteral("order"),  QStringLiteral("limit"),
        QStringLiteral("offset"),  QStringLiteral("union"),  QStringLiteral("intersect"),
        QStringLiteral("except"),  QStringLiteral("window"), QStringLiteral("join"),
        QStringLiteral("collate"), QStringLiteral("nulls"),
    };
    return words;
}

// Lower-case column names, used to tell which result aliases are hidden by a column of the same
// name.
const QSet<QString>& tableColumns()
{
    static const QSet<QString> columns = {
        QStringLiteral("id"),          QStringLiteral("email"),          QStringLiteral("vector"),
        QStringLiteral("vectormodel"), QStringLiteral("name"),           QStringLiteral("profession"),
        QStringLiteral("jsoncvdata"),  QStringLiteral("summarizedtext"), QStringLiteral("invitationmail"),
        QStringLiteral("createdat"),   QStringLiteral("updatedat"),      QStringLiteral("rowid"),
    };
    return columns;
}

// A token that is not trivia, with its parenthesis depth. Both parentheses carry the depth outside
// them: in f(a) the tokens f, ( and ) have depth 0 and a has 1. `lower` stays empty for quoted
// names, so they never pass for keywords.
struct Token
{
    SqlToken token;
    int depth = 0;
    QString lower; // words only
};

QString unquoted(QStringView text, SqlToken::Kind kind)
{
    if (kind != SqlToken::Kind::quotedName)
        return text.toString();
    return text.sliced(1, text.size() - 2).toString();
}

struct Item
{
    QString expression;
    QString alias; // lower case, empty without AS
};

} // namespace

// Ranks the rows of one rowid range, both ends included, and returns rowid and key. The full limit
// applies to every range, because the best rows may all lie in one: with LIMIT 10, each range has
// to offer up to 10 candidates.
QString TopKPlan::rankSql() const
{
    QString sql = QStringLiteral("SELECT rowid, (") + key +
                  QStringLiteral(") FROM curriculums WHERE rowid BETWEEN ?1 AND ?2");
    // The parentheses keep the range in force: without them, a condition `a OR b` would let rows
    // matching b in from outside it.
    if (!condition.isEmpty())
        sql += QStringLiteral(" AND (") + condition + QLatin1Char(')');
    sql += QStringLiteral(" ORDER BY 2 ") + (descending ? QStringLiteral("DESC") : QStringLiteral("ASC")) +
           QStringLiteral(" LIMIT ") + QString::number(limit);
    return sql;
}

// Reads one row by rowid with the select list as the client wrote it, so the columns keep their
// order. The order of the rows is left to whoever runs it.
QString TopKPlan::fetchSql() const
{
    return QStringLiteral("SELECT ") + items + QStringLiteral(" FROM curriculums WHERE rowid = ?1");
}

// Collects the tokens, rejects what cannot be split, then locates FROM, WHERE, ORDER BY and LIMIT
// in that order, each search starting from the clause before. The select items are split last,
// since a key may refer to them by alias or number.
std::optional<TopKPlan> planTopK(QStringView sql)
{
    QList<Token> t;
    int depth = 0;
    for (const SqlToken& token : tokenizeSql(sql)) {
        if (token.isTrivia())
            continue;
        const QStringView text = token.text(sql);
        // rankSql and fetchSql bind ?1 and ?2 themselves, so a parameter in the client's text
        // could clash with them.
        if (token.kind == SqlToken::Kind::parameter)
            return std::nullopt;
        if (token.kind == SqlToken::Kind::punct && text == u")")
            --depth;
        t.append(
            Token{token, depth, token.kind == SqlToken::Kind::word ? text.toString().toLower() : QString()});
        if (token.kind == SqlToken::Kind::punct && text == u"(")
            ++depth;
        // Catches a ")" that comes before its "(", which the final depth alone would miss, as in
        // `a) + (b`.
        if (depth < 0)
            return std::nullopt;
    }
    while (!t.isEmpty() && t.last().token.kind == SqlToken::Kind::punct && t.last().token.text(sql) == u";")
        t.removeLast();
    // The size is tested before t[0] and t[1] are read. DISTINCT gets no plan because it merges
    // equal rows, which reading rows one by one by rowid cannot do.
    if (depth != 0 || t.size() < 8 || t[0].lower != u"select" || t[1].lower == u"distinct" ||
        t[1].lower == u"all")
        return std::nullopt;

    // No subqueries, window functions or calls whose value may change between two reads.
    for (qsizetype i = 0; i < t.size(); ++i) {
        const Token& tok = t[i];
        if (i > 0 && (tok.lower == u"select" || tok.lower == u"over" || tok.lower == u"filter"))
            return std::nullopt;
        const bool callsSomething = i + 1 < t.size() && t[i + 1].token.kind == SqlToken::Kind::punct &&
                                    t[i + 1].token.text(sql) == u"(";
        // Aggregates such as count(*) stop here too: they need many rows at once, while fetchSql
        // sees one.
        if (callsSomething && tok.token.kind == SqlToken::Kind::word &&
            !deterministicFunctions().contains(tok.lower) && !keywordsBeforeParen().contains(tok.lower))
            return std::nullopt;
        // SQLite accepts a quoted function name, but its `lower` is empty here, so it cannot be
        // looked up.
        if (callsSomething && tok.token.kind == SqlToken::Kind::quotedName)
            return std::nullopt;
    }

    auto findTopLevel = [&](QStringView word, qsizetype from) -> qsizetype {
        for (qsizetype i = from; i < t.size(); ++i) {
            if (t[i].depth == 0 && t[i].lower == word)
                return i;
        }
        return -1;
    };
    auto textOf = [&](qsizetype first, qsizetype last) { // tokens [first, last)
        // Copies the source between two tokens, so spaces and comments inside stay as written. A
        // comment after the last token is cut off; a trailing "-- note" would otherwise swallow
        // the parenthesis rankSql appends. The range must not be empty.
        return sql.sliced(t[first].token.begin, t[last - 1].token.end - t[first].token.begin).toString();
    };
    auto hasClauseWord = [&](qsizetype first, qsizetype last) {
        for (qsizetype i = first; i < last; ++i) {
            if (t[i].depth == 0 && clauseWords().contains(t[i].lower))
                return true;
        }
        return false;
    };

    const qsizetype from = findTopLevel(u"from", 1);
    if (from < 2 || from + 1 >= t.size() || t[from + 1].lower != u"curriculums")
        return std::nullopt;
    qsizetype order = from + 2;
    TopKPlan plan;
    if (order < t.size() && t[order].lower == u"where") {
        const qsizetype where = order;
        order = findTopLevel(u"order", where + 1);
        // Refuses an empty condition, and one that runs into another clause, such as WHERE a GROUP
        // BY b ORDER BY c.
        if (order < 0 || order == where + 1 || hasClauseWord(where + 1, order))
            return std::nullopt;
        plan.condition = textOf(where + 1, order);
    }
    // Without a WHERE, `order` is the token right after the table name, so a table alias, a comma
    // or a JOIN ends up here and gives no plan.
    if (order + 1 >= t.size() || t[order].lower != u"order" || t[order + 1].lower != u"by")
        return std::nullopt;
    const qsizetype limit = findTopLevel(u"limit", order + 2);
    // Exactly one token may follow LIMIT, which rules out OFFSET, `LIMIT 5, 10` and a negative
    // limit, whose minus is a token of its own.
    if (limit < 0 || limit + 2 != t.size() || t[limit + 1].token.kind != SqlToken::Kind::number)
        return std::nullopt;
    bool ok = false;
    plan.limit = t[limit + 1].token.text(sql).toInt(&ok);
    // toInt fails on forms such as 1e2 or 5.5 and on values too big for an int, so those give no
    // plan either.
    if (!ok || plan.limit < 1 || plan.limit > maxLimit)
        return std::nullopt;

    qsizetype keyEnd = limit;
    if (t[keyEnd - 1].lower == u"desc" || t[keyEnd - 1].lower == u"asc") {
        plan.descending = t[keyEnd - 1].lower == u"desc";
        --keyEnd;
    }
    const qsizetype keyBegin = order + 2;
    // ORDER BY DESC LIMIT 5 has lost its only token by now and is refused as empty. COLLATE and
    // NULLS FIRST count as clause words, since the plan has no place to keep them.
    if (keyEnd <= keyBegin || hasClauseWord(keyBegin, keyEnd))
        return std::nullopt;
    for (qsizetype i = keyBegin; i < keyEnd; ++i) {
        if (t[i].depth == 0 && t[i].token.kind == SqlToken::Kind::punct && t[i].token.text(sql) == u",")
            return std::nullopt; // one key only
    }

    QList<Item> items;
    qsizetype itemBegin = 1;
    // Runs up to and including `from`, so that FROM closes the last item as a comma closes the
    // others. Only commas at depth 0 separate items: coalesce(a, b) is one.
    for (qsizetype i = 1; i <= from; ++i) {
        const bool comma = i < from && t[i].depth == 0 && t[i].token.kind == SqlToken::Kind::punct &&
                           t[i].token.text(sql) == u",";
        if (!comma && i < from)
            continue;
        if (i == itemBegin)
            return std::nullopt;
        Item item;
        qsizetype exprEnd = i;
        // Needs at least three tokens, expression AS alias. For `SELECT name AS n FROM`, i is 4,
        // the alias is t[3] and the expression ends before t[2].
        if (i - itemBegin >= 3 && t[i - 2].lower == u"as") {
            item.alias = unquoted(t[i - 1].token.text(sql), t[i - 1].token.kind).toLower();
            exprEnd = i - 2;
        }
        item.expression = textOf(itemBegin, exprEnd);
        items.append(item);
        itemBegin = i + 1;
    }
    plan.items = textOf(1, from);

    QSet<QString> aliases;
    for (const Item& item : items) {
        // Inside an expression SQLite resolves a name to the table's column before a result alias,
        // so with `upper(name) AS name` a condition on name still means the column and can be
        // copied unchanged.
        if (!item.alias.isEmpty() && !tableColumns().contains(item.alias))
            aliases.insert(item.alias);
    }
    auto mentionsAlias = [&](qsizetype first, qsizetype last) {
        for (qsizetype i = first; i < last; ++i) {
            const SqlToken& tok = t[i].token;
            if ((tok.kind == SqlToken::Kind::word || tok.kind == SqlToken::Kind::quotedName) &&
                aliases.contains(unquoted(tok.text(sql), tok.kind).toLower()))
                return true;
        }
        return false;
    };
    // The condition is copied into rankSql, whose select list defines no aliases. from + 3 is the
    // first token after WHERE.
    if (!plan.condition.isEmpty() && mentionsAlias(from + 3, order))
        return std::nullopt;

    // The key: a result alias, a result column number, or an expression of the table's columns.
    if (keyEnd - keyBegin == 1) {
        const SqlToken& k = t[keyBegin].token;
        const QString name = unquoted(k.text(sql), k.kind).toLower();
        if ((k.kind == SqlToken::Kind::word || k.kind == SqlToken::Kind::quotedName)) {
            for (const Item& item : items) {
                // A bare ORDER BY name means the result alias first, even where a column shares
                // the name, so this looks through all items and not just `aliases`. With
                // `length(name) AS score`, ORDER BY score makes the key length(name).
                if (item.alias == name) {
                    plan.key = item.expression;
                    break;
                }
            }
        } else if (k.kind == SqlToken::Kind::number) {
            const int index = k.text(sql).toInt(&ok);
            if (!ok || index < 1 || index > items.size() || items[index - 1].expression.trimmed() == u"*")
                return std::nullopt;
            // The number has to be replaced by its expression, since rankSql would read (2) as a
            // constant: for SELECT name, length(name), ORDER BY 2 makes the key length(name).
            plan.key = items[index - 1].expression;
        }
    }
    if (plan.key.isEmpty()) {
        // An alias inside a longer expression, as in ORDER BY score * 2, is not expanded, and
        // rankSql could not resolve it, so there is no plan.
        if (mentionsAlias(keyBegin, keyEnd))
            return std::nullopt;
        plan.key = textOf(keyBegin, keyEnd);
    }
    return plan;
}
