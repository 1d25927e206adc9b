#pragma once

#include "records/jsoncvdata.h"

#include <optional>
#include <QByteArray>
#include <QJsonObject>
#include <QString>

// One row of the list reply.
struct DBRecordResponse
{
    QString name;
    QString profession;
    QString email;
    QString summarizedText;
    std::optional<QString> invitationMail;
    JSONCVData jsonCVData;
    std::optional<QByteArray> file; // a list of byte numbers on the wire

    QJsonObject toJson() const;
    static DBRecordResponse read(const JsonReader& reader);
};
