#pragma once

#include "records/queryresult.h"

#include <memory>
#include <QUuid>

// A search row as the search pane holds it, with an identity of its own.
struct IdentifiableQueryResult : QueryResult
{
    QUuid id;

    static std::shared_ptr<IdentifiableQueryResult> fromQueryResult(const QueryResult& row);
};
