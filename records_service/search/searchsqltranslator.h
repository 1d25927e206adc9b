#pragma once

#include <QString>
#include <QStringView>
#include <tl/expected.hpp>

// Turns the search dialect into SQLite: `column::member` becomes
// `(column->'member')`, which yields the member's JSON text (a string keeps its
// quotation marks). String literals, quoted names and comments are left untouched;
// the dialect's functions are registered on the connection and need no rewriting.
//
// For PostgreSQL the member is looked up on the column's text read as jsonb and
// written back as JSON text: `((column)::jsonb->'member')::text`.
enum class SearchDialect
{
    sqlite,
    postgres,
};
tl::expected<QString, QString> translateSearchSql(QStringView sql,
                                                  SearchDialect dialect = SearchDialect::sqlite);
