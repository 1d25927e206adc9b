#pragma once

#include "common/jsonreader.h"

#include <QByteArray>
#include <QString>

// The search body: SQL text for the service to run.
struct SearchRequest
{
    QString sql;

    QByteArray toJsonBytes() const;
    static JsonResult<SearchRequest> decode(const QByteArray& body);
};
