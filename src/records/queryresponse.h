#pragma once

#include "records/dbrecordresponse.h"

#include <QList>

// The list reply: every stored résumé.
struct QueryResponse
{
    QList<DBRecordResponse> response;

    QByteArray toJsonBytes() const;
    // Slices of rows are read on the thread pool while the caller waits for them, so
    // a caller on the GUI thread runs it on the pool itself.
    static JsonResult<QueryResponse> decode(const QByteArray& body);
};
