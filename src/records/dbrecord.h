#pragma once

#include "common/jsonreader.h"

#include <optional>
#include <QByteArray>
#include <QJsonObject>
#include <QString>

// The insert body, and the service's echo of what it stored.
struct DBRecord
{
    QString name;
    QString profession;
    QString email;
    QString summarizedText;
    QString invitationMail;
    QString jsonCVData;             // the CV data JSON text, sent as a string
    std::optional<QByteArray> file; // the PDF; base64 on the wire, left out when absent

    QJsonObject toJson() const;
    QByteArray toJsonBytes() const;
    static DBRecord read(const JsonReader& reader);
    static JsonResult<DBRecord> decode(const QByteArray& body);

    bool operator==(const DBRecord&) const = default;
};
