/*
 * Encodes and decodes the PDF reply. An absent file is written as {} and an empty one as
 * {"file":[]}, so the two stay distinct.
 */
#include "fileresponse.h"

#include "records/bytelist.h"

#include <QJsonDocument>
#include <QJsonObject>

QByteArray FileResponse::toJsonBytes() const
{
    QJsonObject o;
    if (file)
        o.insert(QStringLiteral("file"), byteListToJson(*file));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

JsonResult<FileResponse> FileResponse::decode(const QByteArray& body)
{
    const JsonReader reader = JsonReader::parse(body);
    FileResponse r{reader.optionalByteList(u"file")};
    return reader.result(std::move(r));
}
