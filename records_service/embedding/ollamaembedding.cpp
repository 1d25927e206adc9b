/*
 * Builds the embedding request and turns its reply into float vectors, without sending anything
 * itself. The caller posts body() with request() and hands the answer to parseReply() with the
 * number of texts it sent. A reply is taken whole or refused with a reason, so the caller never
 * sees part of a batch.
 */
#include "ollamaembedding.h"

#include "llm_client/wire/ollamaembedding.h"
#include "llm_client/wire/ollamawire.h"

#include <cmath>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace ollamaembedding {

QNetworkRequest request(const QUrl& ollamaUrl, std::chrono::milliseconds timeout)
{
    // The service joins the path without the doubled slash that a trailing slash in
    // the configured address would give.
    QString base = ollamaUrl.toString(QUrl::FullyEncoded);
    // A loop, so that an address ending in "//" loses both slashes.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return ollamawire::jsonPostRequest(QUrl(base + ollamawire::embeddingPath), timeout);
}

QByteArray body(const QString& model, const QStringList& inputs)
{
    // The array keeps the order of the inputs, which is all that ties a vector to its text.
    return QJsonDocument(QJsonObject{{QStringLiteral("model"), model},
                                     {QStringLiteral("input"), QJsonArray::fromStringList(inputs)}})
        .toJson(QJsonDocument::Compact);
}

tl::expected<std::vector<std::vector<float>>, QString> parseReply(const QByteArray& body, qsizetype inputs)
{
    JsonResult<OllamaEmbeddingResponse> decoded = OllamaEmbeddingResponse::decode(body);
    // The service logs in English; the error's own description is the desktop's Spanish text.
    if (!decoded)
        return tl::unexpected(decoded.error().description());
    // Callers index the vectors by input, so a shorter list would be read past its end.
    if (decoded->embeddings.size() != inputs)
        return tl::unexpected(QStringLiteral("the reply holds %1 embeddings for %2 texts")
                                  .arg(decoded->embeddings.size())
                                  .arg(inputs));
    std::vector<std::vector<float>> vectors;
    vectors.reserve(std::size_t(inputs));
    for (const QList<double>& embedding : std::as_const(decoded->embeddings)) {
        if (embedding.isEmpty())
            return tl::unexpected(QStringLiteral("an embedding is empty"));
        std::vector<float>& vector = vectors.emplace_back();
        vector.reserve(std::size_t(embedding.size()));
        for (const double v : embedding) {
            // Checked after narrowing: 1e39 is finite as a double but beyond the largest float,
            // about 3.4e38, and would become infinity.
            const float f = float(v);
            if (!std::isfinite(f))
                return tl::unexpected(
                    QStringLiteral("an embedding holds a value that is not a finite number"));
            vector.push_back(f);
        }
    }
    return vectors;
}

} // namespace ollamaembedding
