/*
 * Carries search rows from JSON into typed fields: SearchResponse::decode passes read to both its
 * row-by-row path and its whole-body path.
 */
#pragma once

#include "records/jsoncvdata.h"

#include <optional>
#include <QByteArray>
#include <QJsonObject>
#include <QString>

// One scored row of a search reply.
struct QueryResult
{
    QString name;
    QString profession;
    QString email;
    QString summarizedText;
    QString invitationMail;
    JSONCVData jsonCVData;
    float score = 0;
    std::optional<QByteArray> file;

    QJsonObject toJson() const;
    static QueryResult read(const JsonReader& reader);
};
