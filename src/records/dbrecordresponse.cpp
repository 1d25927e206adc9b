#include "dbrecordresponse.h"

#include "records/bytelist.h"

QJsonObject DBRecordResponse::toJson() const
{
    QJsonObject o{
        {QStringLiteral("name"), name},
        {QStringLiteral("profession"), profession},
        {QStringLiteral("email"), email},
        {QStringLiteral("summarizedText"), summarizedText},
        {QStringLiteral("jsonCVData"), jsonCVData.toJson()},
    };
    if (invitationMail)
        o.insert(QStringLiteral("invitationMail"), *invitationMail);
    if (file)
        o.insert(QStringLiteral("file"), byteListToJson(*file));
    return o;
}

DBRecordResponse DBRecordResponse::read(const JsonReader& reader)
{
    return DBRecordResponse{
        reader.string(u"name"),
        reader.string(u"profession"),
        reader.string(u"email"),
        reader.string(u"summarizedText"),
        reader.optionalString(u"invitationMail"),
        JSONCVData::read(reader.member(u"jsonCVData")),
        reader.optionalByteList(u"file"),
    };
}
