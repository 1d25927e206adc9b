/*
 * Writes the body of an embedding request and decodes the vectors of its reply.
 */
#include "ollamaembedding.h"

#include "wirereading.h"

#include <QJsonDocument>
#include <QJsonObject>

QByteArray OllamaEmbeddingRequest::toJson() const
{
    return QJsonDocument(QJsonObject{{QStringLiteral("model"), model}, {QStringLiteral("input"), input}})
        .toJson(QJsonDocument::Compact);
}

JsonResult<OllamaEmbeddingResponse> OllamaEmbeddingResponse::decode(const QByteArray& body)
{
    const JsonReader r = JsonReader::parse(body);
    OllamaEmbeddingResponse response;
    response.model = r.string(u"model");
    // Each element goes through wire::doubleList, giving one inner list per vector in the reply's
    // order.
    response.embeddings = r.member(u"embeddings").map(&wire::doubleList);
    return r.result(std::move(response));
}
