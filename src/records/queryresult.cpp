/*
 * Converts a search row to and from JSON, leaving the members it shares with other candidates to
 * candidatefields.
 */
#include "queryresult.h"

#include "records/bytelist.h"
#include "records/candidatefields.h"

QJsonObject QueryResult::toJson() const
{
    QJsonObject o;
    candidatefields::write(o, *this);
    // Qt's JSON numbers are doubles; widening a float loses nothing.
    o.insert(QStringLiteral("score"), double(score));
    if (file)
        o.insert(QStringLiteral("file"), byteListToJson(*file));
    return o;
}

QueryResult QueryResult::read(const JsonReader& reader)
{
    QueryResult r;
    candidatefields::read(reader, r);
    r.score = reader.member(u"score").toFloat();
    r.file = reader.optionalByteList(u"file");
    return r;
}
