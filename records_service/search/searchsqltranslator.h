#pragma once

#include <QString>
#include <QStringView>
#include <tl/expected.hpp>

// Turns the search dialect into SQLite: `column::member` becomes
// `(column->'member')`, which yields the member's JSON text (a string keeps its
// quotation marks). String literals, quoted names and comments are left untouched;
// the dialect's functions are registered on the connection and need no rewriting.
tl::expected<QString, QString> translateSearchSql(QStringView sql);
