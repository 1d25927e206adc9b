#pragma once

#include "records/queryresult.h"

#include <QUuid>

#include <memory>

// A search row as the search pane holds it, with an identity of its own.
struct IdentifiableQueryResult
{
    QUuid id;
    QString name;
    QString profession;
    QString email;
    QString summarizedText;
    QString invitationMail;
    JSONCVData jsonCVData;
    float score = 0;
    std::optional<QByteArray> file;

    static std::shared_ptr<IdentifiableQueryResult> fromQueryResult(const QueryResult& row);
};
