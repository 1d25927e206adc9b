#pragma once

#include "searchconnection.h"
#include "searcherror.h"
#include "searchstream.h"

#include <QByteArray>
#include <tl/expected.hpp>

// Compiles translated search SQL on a search connection under its guards: one
// statement, read-only, no EXPLAIN, reading only what the authorizer lets through.
// Its refusals and errors are those every search answers with, whichever database
// then runs it.
tl::expected<SearchStream::Statement, SearchError> prepareGuardedStatement(SearchConnection& c,
                                                                           const QByteArray& utf8);
