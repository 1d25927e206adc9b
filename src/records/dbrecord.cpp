/*
 * Converts the insert record to and from JSON. The fields shared with other forms go through
 * candidatefields, and the optional PDF is handled here as base64 text.
 */
#include "dbrecord.h"

#include "records/candidatefields.h"

#include <QJsonDocument>

QJsonObject DBRecord::toJson() const
{
    QJsonObject o;
    candidatefields::write(o, *this);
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
    DBRecord r;
    candidatefields::read(reader, r);
    if (const auto base64 = reader.optionalString(u"file")) {
        // Without the abort option Qt skips invalid characters, and damaged text would yield wrong
        // bytes instead of an error.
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
    // read() returns a record even after a failure; result() decides whether the caller gets it.
    return reader.result(std::move(r));
}
