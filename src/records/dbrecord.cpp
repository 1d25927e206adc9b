#include "dbrecord.h"

#include <QJsonDocument>

QJsonObject DBRecord::toJson() const
{
    QJsonObject o{
        {QStringLiteral("name"), name},
        {QStringLiteral("profession"), profession},
        {QStringLiteral("email"), email},
        {QStringLiteral("summarizedText"), summarizedText},
        {QStringLiteral("invitationMail"), invitationMail},
        {QStringLiteral("jsonCVData"), jsonCVData},
    };
    if (file)
        o.insert(QStringLiteral("file"), QString::fromLatin1(file->toBase64()));
    return o;
}

QByteArray DBRecord::toJsonBytes() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

DBRecord DBRecord::read(const JsonReader& reader)
{
    DBRecord r{
        reader.string(u"name"),
        reader.string(u"profession"),
        reader.string(u"email"),
        reader.string(u"summarizedText"),
        reader.string(u"invitationMail"),
        reader.string(u"jsonCVData"),
        std::nullopt,
    };
    if (const auto base64 = reader.optionalString(u"file")) {
        const auto decoded =
            QByteArray::fromBase64Encoding(base64->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded)
            r.file = *decoded;
        else
            reader.member(u"file").failCorrupted(QStringLiteral("The file is not valid base64."));
    }
    return r;
}

JsonResult<DBRecord> DBRecord::decode(const QByteArray& body)
{
    const JsonReader reader = JsonReader::parse(body);
    DBRecord r = read(reader);
    return reader.result(std::move(r));
}
