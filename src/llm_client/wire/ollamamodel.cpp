/*
 * Turns the server's model list into OllamaModel values, and those values back into JSON. decode
 * parses the body once and reads each entry through OllamaModel::read, which hands the nested
 * object to ModelDetails::read. The read functions return plain values; whether the reading
 * succeeded is settled at the end, when decode passes the finished response through the reader's
 * result().
 */
#include "ollamamodel.h"

#include "wirereading.h"

#include <QHashFunctions>

QJsonObject ModelDetails::toJson() const
{
    QJsonObject o;
    if (family)
        o.insert(QStringLiteral("family"), *family);
    if (format)
        o.insert(QStringLiteral("format"), *format);
    if (parameterSize)
        o.insert(QStringLiteral("parameter_size"), *parameterSize);
    return o;
}

ModelDetails ModelDetails::read(const JsonReader& reader)
{
    ModelDetails d;
    d.family = reader.optionalString(u"family");
    d.format = reader.optionalString(u"format");
    d.parameterSize = reader.optionalString(u"parameter_size");
    return d;
}

size_t qHash(const ModelDetails& d, size_t seed) noexcept
{
    // Each has_value() goes in beside its text because value_or turns an absent text into an empty
    // one; the flag keeps the two apart, as operator== does.
    return qHashMulti(seed, d.family.value_or(QString()), d.family.has_value(), d.format.value_or(QString()),
                      d.format.has_value(), d.parameterSize.value_or(QString()), d.parameterSize.has_value());
}

QJsonObject OllamaModel::toJson() const
{
    QJsonObject o{{QStringLiteral("name"), name}};
    if (modifiedAt)
        o.insert(QStringLiteral("modified_at"), *modifiedAt);
    if (size)
        o.insert(QStringLiteral("size"), *size);
    if (details)
        o.insert(QStringLiteral("details"), details->toJson());
    return o;
}

OllamaModel OllamaModel::read(const JsonReader& reader)
{
    OllamaModel m;
    m.name = reader.string(u"name");
    m.modifiedAt = reader.optionalString(u"modified_at");
    m.size = wire::optionalInt64(reader, u"size");
    // Only a present key engages details, so a model listed without it keeps nullopt and toJson
    // leaves the key out again.
    if (reader.has(u"details"))
        m.details = ModelDetails::read(reader.member(u"details"));
    return m;
}

size_t qHash(const OllamaModel& m, size_t seed) noexcept
{
    const size_t details = m.details ? qHash(*m.details, 1) : 0;
    // A missing size and a size of -1 both give -1 here, and only the flag after it separates
    // their hashes.
    return qHashMulti(seed, m.name, m.modifiedAt.value_or(QString()), m.modifiedAt.has_value(),
                      m.size.value_or(-1), m.size.has_value(), details, qHash(m.capabilities));
}

JsonResult<OllamaModelsResponse> OllamaModelsResponse::decode(const QByteArray& body)
{
    const JsonReader r = JsonReader::parse(body);
    OllamaModelsResponse response;
    response.models =
        r.member(u"models").map([](const JsonReader& entry) { return OllamaModel::read(entry); });
    return r.result(std::move(response));
}
