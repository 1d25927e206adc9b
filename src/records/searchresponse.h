#pragma once

#include "records/queryresult.h"

#include <QList>

// The search reply: the SQL as the service ran it and the rows in its order.
struct SearchResponse
{
    // A header of the reply, beside the body: how many stored résumés have no vector of
    // the service's embedding model yet, so that a semantic search does not rank them.
    static constexpr char pendingVectorsHeader[] = "X-Quenda-Pending-Vectors";

    QString sql;
    QList<QueryResult> result;

    static JsonResult<SearchResponse> decode(const QByteArray& body);
};
