#pragma once

#include "records/identifiablequeryresult.h"
#include "records/searchresponse.h"

#include <QList>
#include <QUuid>

#include <memory>

// The search reply as the search pane holds it.
struct IdentifiableSearchResponse
{
    QUuid id;
    QString sql;
    QList<std::shared_ptr<IdentifiableQueryResult>> result;

    static std::shared_ptr<IdentifiableSearchResponse> fromSearchResponse(const SearchResponse& response);
};
