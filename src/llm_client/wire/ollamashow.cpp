/*
 * Writes the body that asks for one model's details and decodes the reply. Each member is read on
 * its own, so an absent one stays nullopt, and the reader's result() decides at the end between
 * value and error.
 */
#include "ollamashow.h"

#include "wirereading.h"

#include <QJsonDocument>
#include <QJsonObject>

QByteArray OllamaShowRequest::toJson() const
{
    return QJsonDocument(QJsonObject{{QStringLiteral("name"), name}}).toJson(QJsonDocument::Compact);
}

ModelShowDetails ModelShowDetails::read(const JsonReader& reader)
{
    ModelShowDetails d;
    d.format = reader.optionalString(u"format");
    d.family = reader.optionalString(u"family");
    d.families = wire::optionalStringList(reader, u"families");
    d.parameterSize = reader.optionalString(u"parameter_size");
    d.quantizationLevel = reader.optionalString(u"quantization_level");
    return d;
}

JsonResult<OllamaShowResponse> OllamaShowResponse::decode(const QByteArray& body)
{
    const JsonReader r = JsonReader::parse(body);
    // The returned object is not needed; the call makes the reader check that the top level is an
    // object before the optional members are looked up.
    r.toObject();
    OllamaShowResponse response;
    response.modelfile = r.optionalString(u"modelfile");
    response.parameters = r.optionalString(u"parameters");
    response.templateText = r.optionalString(u"template");
    if (r.has(u"details"))
        response.details = ModelShowDetails::read(r.member(u"details"));
    // The value itself is never read, so its type cannot make decoding fail.
    if (r.has(u"model_info"))
        response.modelInfo = ModelInfo{};
    response.capabilities = wire::optionalStringList(r, u"capabilities");
    return r.result(std::move(response));
}
