/*
 * Copies a search row into a shared object with a fresh random id, so converting a row twice gives
 * two identities.
 */
#include "identifiablequeryresult.h"

#include "records/randomuuid.h"

std::shared_ptr<IdentifiableQueryResult> IdentifiableQueryResult::fromQueryResult(const QueryResult& row)
{
    return std::make_shared<IdentifiableQueryResult>(IdentifiableQueryResult{row, randomUuid()});
}
