#pragma once

#include "records/queryresult.h"

#include <QList>

// The search reply: the SQL as the service ran it and the rows in its order.
struct SearchResponse
{
    QString sql;
    QList<QueryResult> result;

    static JsonResult<SearchResponse> decode(const QByteArray& body);
};
