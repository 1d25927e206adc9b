/*
 * Builds the JSON body of a chat request and decodes its reply. A request's toJson assembles the
 * nested messages and options into one compact document, while decode reads the reply field by
 * field through a JsonReader.
 */
#include "ollamachat.h"

#include <QJsonArray>
#include <QJsonDocument>

QJsonObject OllamaChatMessage::toJson() const
{
    return QJsonObject{{QStringLiteral("role"), role}, {QStringLiteral("content"), content}};
}

OllamaChatMessage OllamaChatMessage::read(const JsonReader& reader)
{
    return OllamaChatMessage{reader.string(u"role"), reader.string(u"content")};
}

QJsonObject OllamaOptions::toJson() const
{
    QJsonObject o;
    // Tests whether a value is set, not whether it is non-zero: a temperature of 0 is still
    // written, an unset one leaves no key.
    if (temperature)
        o.insert(QStringLiteral("temperature"), *temperature);
    if (topP)
        o.insert(QStringLiteral("top_p"), *topP);
    if (topK)
        o.insert(QStringLiteral("top_k"), *topK);
    return o;
}

QByteArray OllamaChatRequest::toJson() const
{
    QJsonArray list;
    for (const OllamaChatMessage& m : messages)
        list.append(m.toJson());
    QJsonObject o{
        {QStringLiteral("model"), model},
        {QStringLiteral("messages"), list},
        {QStringLiteral("stream"), stream},
    };
    // Options that are present but have no member set are written as an empty object.
    if (options)
        o.insert(QStringLiteral("options"), options->toJson());
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

JsonResult<OllamaChatResponse> OllamaChatResponse::decode(const QByteArray& body)
{
    const JsonReader r = JsonReader::parse(body);
    OllamaChatResponse response;
    response.model = r.string(u"model");
    response.createdAt = r.optionalString(u"created_at");
    response.message = OllamaChatMessage::read(r.member(u"message"));
    response.done = r.boolean(u"done");
    // Success or failure is settled here, after the fields have been read; `response` is not to be
    // used before.
    return r.result(std::move(response));
}
