/*
 * Copies a search row, limits the length of its texts and gives it a random id. The other fields
 * are taken over unchanged.
 */
#include "identifiablequeryresult.h"

#include "boundedtext.h"
#include "records/randomuuid.h"

std::shared_ptr<IdentifiableQueryResult> IdentifiableQueryResult::fromQueryResult(const QueryResult& row)
{
    // The cuts work on a copy, so the caller's row keeps its full texts.
    QueryResult bounded = row;
    bounded.name = boundedtext::cut(std::move(bounded.name), boundedtext::maximumShortText);
    bounded.profession = boundedtext::cut(std::move(bounded.profession), boundedtext::maximumShortText);
    bounded.summarizedText =
        boundedtext::cut(std::move(bounded.summarizedText), boundedtext::maximumLongText);
    bounded.invitationMail =
        boundedtext::cut(std::move(bounded.invitationMail), boundedtext::maximumLongText);
    // Each call draws a new id, so converting the same row twice gives two separate identities.
    return std::make_shared<IdentifiableQueryResult>(
        IdentifiableQueryResult{std::move(bounded), randomUuid()});
}
