#include "ollamaembedding.h"

#include "llm_client/wire/ollamawire.h"

#include <cmath>

namespace ollamaembedding {

QNetworkRequest request(const QUrl& ollamaUrl, std::chrono::milliseconds timeout)
{
    // The service joins the path without the doubled slash that a trailing slash in
    // the configured address would give.
    QString base = ollamaUrl.toString(QUrl::FullyEncoded);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return ollamawire::jsonPostRequest(QUrl(base + ollamawire::embeddingPath), timeout);
}

QByteArray body(const QString& model, const QString& input)
{
    return ollamawire::embeddingRequestBody(model, input).toJson();
}

tl::expected<std::vector<float>, QString> parseReply(const QByteArray& body)
{
    const tl::expected<QList<double>, OllamaError> first = ollamawire::firstEmbedding(body);
    if (!first) {
        // The service logs in English; the error's own description is the desktop's Spanish text.
        if (first.error().decodingFailure())
            return tl::unexpected(first.error().decodingFailure()->description());
        return tl::unexpected(QStringLiteral("the reply holds no embedding"));
    }
    if (first->isEmpty())
        return tl::unexpected(QStringLiteral("the embedding is empty"));
    std::vector<float> vector;
    vector.reserve(std::size_t(first->size()));
    for (const double v : *first) {
        const float f = float(v);
        if (!std::isfinite(f))
            return tl::unexpected(QStringLiteral("the embedding holds a value that is not a finite number"));
        vector.push_back(f);
    }
    return vector;
}

} // namespace ollamaembedding
