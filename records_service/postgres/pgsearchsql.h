#pragma once

#include "search/searcherror.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>
#include <tl/expected.hpp>

// A search in PostgreSQL's words, with the same answers as on SQLite: the functions
// of the dialect called in their schema (GREATEST and LEAST there propagate NULL),
// NULLs sorted as SQLite sorts them, LIKE without case for ASCII, literals with a
// point read as doubles, quoted names folded as the view names its columns. Every
// other function than a short list of plain ones is refused. A dot product of the
// column `vector` with a packed literal is not computed by the server: it becomes a
// column of products that the service computes from its vectors in memory and joins
// in by id (`packedQueries`, the query vectors in order, parameters $1, $2 and on).
struct PgSearchSql
{
    QString sql;
    QList<QByteArray> packedQueries;
    // The same over the rows whose products are given only (the others left out rather
    // than given no product): for ranking from a few rows picked in memory.
    QString onlyGiven;
};

// `translated` is the search SQL after translateSearchSql(..., SearchDialect::postgres).
tl::expected<PgSearchSql, SearchError> toPostgresSearch(QStringView translated);
