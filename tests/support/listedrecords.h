#pragma once

#include "records/dbrecordrepresentation.h"
#include "records/queryresponse.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>

// Every field of listed records, one JSON line a record, for holding two ways of
// decoding one list reply equal.
inline QList<QByteArray> listedFields(const QList<DBRecordPtr>& records)
{
    auto optional = [](const std::optional<QString>& text) {
        return text ? QJsonValue(*text) : QJsonValue();
    };
    QList<QByteArray> out;
    for (const DBRecordPtr& r : records) {
        const QJsonObject fields{
            {QStringLiteral("name"), r->name()},
            {QStringLiteral("profession"), r->profession()},
            {QStringLiteral("email"), r->email()},
            {QStringLiteral("summarizedText"), optional(r->summarizedText())},
            {QStringLiteral("invitationMail"), optional(r->invitationMail())},
            {QStringLiteral("jsonCVData"), r->jsonCVData().toJson()},
            {QStringLiteral("file"),
             r->file() ? QJsonValue(QString::fromLatin1(r->file()->toHex())) : QJsonValue()}};
        out.append(QJsonDocument(fields).toJson(QJsonDocument::Compact));
    }
    return out;
}

// The fields of a list reply read whole, by QueryResponse::decode; none when it does
// not decode.
inline QList<QByteArray> wholeListFields(const QByteArray& body)
{
    const auto decoded = QueryResponse::decode(body);
    if (!decoded)
        return {};
    QList<DBRecordPtr> records;
    for (const DBRecordResponse& row : decoded->response)
        records.append(DBRecordRepresentation::fromResponse(row, {}));
    return listedFields(records);
}
