/*
 * Converts a list row to and from JSON; unlike the insert record, its file travels as byte
 * numbers, and an absent file adds no key.
 */
#include "dbrecordresponse.h"

#include "records/bytelist.h"
#include "records/candidatefields.h"

QJsonObject DBRecordResponse::toJson() const
{
    QJsonObject o;
    candidatefields::write(o, *this);
    if (file)
        o.insert(QStringLiteral("file"), byteListToJson(*file));
    return o;
}

DBRecordResponse DBRecordResponse::read(const JsonReader& reader)
{
    DBRecordResponse r;
    candidatefields::read(reader, r);
    r.file = reader.optionalByteList(u"file");
    return r;
}
