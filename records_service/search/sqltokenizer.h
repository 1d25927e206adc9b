#pragma once

#include <QList>
#include <QString>
#include <QStringView>

// A lexical piece of SQL text, enough to tell literals, names and comments apart
// from the rest: the search SQL is rewritten only outside string literals.
struct SqlToken
{
    enum class Kind
    {
        word,       // keyword or bare identifier
        quotedName, // "name", `name` or [name]
        string,     // 'text' with '' inside
        number,
        parameter, // ?, ?1, :name, @name, $name
        punct,     // operators and punctuation; "::" and "->" are single tokens
        space,
        comment,
    };

    Kind kind = Kind::punct;
    qsizetype begin = 0;
    qsizetype end = 0;

    QStringView text(QStringView sql) const { return sql.sliced(begin, end - begin); }
    bool isTrivia() const { return kind == Kind::space || kind == Kind::comment; }
};

// Never fails: an unterminated literal or comment runs to the end of the text and is
// left for SQLite to reject.
QList<SqlToken> tokenizeSql(QStringView sql);

// Whether the token is the keyword or punctuation `text`, compared without case.
bool tokenIs(const SqlToken& token, QStringView sql, QLatin1StringView text);
