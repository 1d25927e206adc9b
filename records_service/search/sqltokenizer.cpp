/*
 * Splits SQL text into tokens that cover it from start to end without gaps, spaces and comments
 * included, so that callers can cut or rebuild the text by offsets. One loop looks at the current
 * character and the next, picks a kind, finds where the run ends and moves on from there. Tokens
 * hold offsets only, so the text must still be at hand when they are read.
 */
#include "sqltokenizer.h"

namespace {

// Everything from 0x80 up counts, including the halves of a surrogate pair, so a name with
// characters outside the basic plane stays one word.
bool isWordStart(QChar c)
{
    return c.isLetter() || c == u'_' || c.unicode() >= 0x80;
}

bool isWordPart(QChar c)
{
    return isWordStart(c) || c.isDigit() || c == u'$';
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Index just past a quoted run that starts at `i` with `close` as its closing
// character, where a doubled closing character stands for itself.
qsizetype skipQuoted(QStringView sql, qsizetype i, QChar close, bool doubling)
{
    ++i;
    while (i < sql.size()) {
        if (sql[i] == close) {
            // In 'it''s' the doubled quote is stepped over as a pair and the last quote ends the
            // run. Without doubling, as for [name], the first closing character ends it.
            if (doubling && i + 1 < sql.size() && sql[i + 1] == close) {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    return sql.size();
}

} // namespace

QList<SqlToken> tokenizeSql(QStringView sql)
{
    QList<SqlToken> tokens;
    qsizetype i = 0;
    const qsizetype n = sql.size();
    // Records the token from `i` to `end` and advances `i`. `end` must lie beyond `i`, or the loop
    // would never finish.
    auto push = [&](SqlToken::Kind kind, qsizetype end) {
        tokens.append(SqlToken{kind, i, end});
        i = end;
    };
    while (i < n) {
        const QChar c = sql[i];
        // A null character at the end of the text matches no test below, so looking ahead needs no
        // further bounds check.
        const QChar next = i + 1 < n ? sql[i + 1] : QChar();
        if (c.isSpace()) {
            qsizetype j = i + 1;
            while (j < n && sql[j].isSpace())
                ++j;
            push(SqlToken::Kind::space, j);
        } else if (c == u'-' && next == u'-') {
            qsizetype j = i + 2;
            while (j < n && sql[j] != u'\n')
                ++j;
            // The line break is left out and starts the next space token.
            push(SqlToken::Kind::comment, j);
        } else if (c == u'/' && next == u'*') {
            const qsizetype close = sql.indexOf(u"*/", i + 2);
            push(SqlToken::Kind::comment, close < 0 ? n : close + 2);
        } else if (c == u'\'') {
            push(SqlToken::Kind::string, skipQuoted(sql, i, u'\'', true));
        } else if (c == u'"') {
            push(SqlToken::Kind::quotedName, skipQuoted(sql, i, u'"', true));
        } else if (c == u'`') {
            push(SqlToken::Kind::quotedName, skipQuoted(sql, i, u'`', true));
        } else if (c == u'[') {
            push(SqlToken::Kind::quotedName, skipQuoted(sql, i, u']', false));
        } else if (isDigit(c) || (c == u'.' && isDigit(next))) {
            qsizetype j = i;
            while (j < n) {
                const QChar d = sql[j];
                if (isDigit(d) || d.isLetter() || d == u'_' || d == u'.') {
                    // Deliberately greedy: letters stay in the number, so 0x1F and 1e5 are single
                    // tokens. A sign joins only after an exponent's e: 1e-5 is one token, but
                    // 0x1e-5 is three, because there the e is a hex digit.
                    ++j;
                } else if ((d == u'+' || d == u'-') && (sql[j - 1] == u'e' || sql[j - 1] == u'E') &&
                           !(sql[i] == u'0' && i + 1 < n && (sql[i + 1] == u'x' || sql[i + 1] == u'X'))) {
                    ++j;
                } else {
                    break;
                }
            }
            push(SqlToken::Kind::number, j);
        } else if (isWordStart(c)) {
            qsizetype j = i + 1;
            while (j < n && isWordPart(sql[j]))
                ++j;
            push(SqlToken::Kind::word, j);
        } else if (c == u':' && next == u':') {
            push(SqlToken::Kind::punct, i + 2);
        } else if (c == u'?' || ((c == u':' || c == u'@' || c == u'$') && isWordPart(next))) {
            qsizetype j = i + 1;
            while (j < n && isWordPart(sql[j]))
                ++j;
            push(SqlToken::Kind::parameter, j);
        } else {
            // The first match wins, so "->>" must stand before "->", or it would split into "->"
            // and ">".
            static const char16_t* const operators[] = {u"->>", u"->", u"||", u"<=", u">=",
                                                        u"<>",  u"!=", u"==", u"<<", u">>"};
            qsizetype length = 1;
            for (const char16_t* op : operators) {
                const QStringView opView(op);
                if (sql.sliced(i).startsWith(opView)) {
                    length = opView.size();
                    break;
                }
            }
            push(SqlToken::Kind::punct, i + length);
        }
    }
    return tokens;
}

bool tokenIs(const SqlToken& token, QStringView sql, QLatin1StringView text)
{
    // Strings and quoted names never match, so a column written "from" is not taken for the
    // keyword.
    if (token.kind != SqlToken::Kind::word && token.kind != SqlToken::Kind::punct)
        return false;
    return token.text(sql).compare(text, Qt::CaseInsensitive) == 0;
}
