/*
 * Copies a search reply into a shared object: the reply and each row get a new id, and the rows
 * keep their order.
 */
#include "identifiablesearchresponse.h"

#include "records/randomuuid.h"

std::shared_ptr<IdentifiableSearchResponse>
IdentifiableSearchResponse::fromSearchResponse(const SearchResponse& response)
{
    auto out = std::make_shared<IdentifiableSearchResponse>();
    out->id = randomUuid();
    out->sql = response.sql;
    out->result.reserve(response.result.size());
    for (const QueryResult& row : response.result)
        out->result.append(IdentifiableQueryResult::fromQueryResult(row));
    return out;
}
