#pragma once

#include "records/identifiablequeryresult.h"
#include "records/searchresponse.h"

#include <memory>
#include <optional>
#include <QList>
#include <QUuid>

// The search reply as the search pane holds it.
struct IdentifiableSearchResponse
{
    QUuid id;
    QString sql;
    QList<std::shared_ptr<IdentifiableQueryResult>> result;
    // From the reply's header: the stored résumés that have no vector yet and so are
    // not ranked by a semantic search; none when the service did not say.
    std::optional<qint64> pendingVectors;

    static std::shared_ptr<IdentifiableSearchResponse> fromSearchResponse(const SearchResponse& response);
};
