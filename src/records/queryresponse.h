#pragma once

#include "records/dbrecordresponse.h"

#include <QList>

// The list reply: every stored résumé.
struct QueryResponse
{
    QList<DBRecordResponse> response;

    QByteArray toJsonBytes() const;
    static JsonResult<QueryResponse> decode(const QByteArray& body);
};
