#include "queryresult.h"

#include "records/bytelist.h"

QJsonObject QueryResult::toJson() const
{
    QJsonObject o{
        {QStringLiteral("name"), name},
        {QStringLiteral("profession"), profession},
        {QStringLiteral("email"), email},
        {QStringLiteral("summarizedText"), summarizedText},
        {QStringLiteral("invitationMail"), invitationMail},
        {QStringLiteral("jsonCVData"), jsonCVData.toJson()},
        {QStringLiteral("score"), double(score)},
    };
    if (file)
        o.insert(QStringLiteral("file"), byteListToJson(*file));
    return o;
}

QueryResult QueryResult::read(const JsonReader& reader)
{
    return QueryResult{
        reader.string(u"name"),
        reader.string(u"profession"),
        reader.string(u"email"),
        reader.string(u"summarizedText"),
        reader.string(u"invitationMail"),
        JSONCVData::read(reader.member(u"jsonCVData")),
        reader.member(u"score").toFloat(),
        reader.optionalByteList(u"file"),
    };
}
