#include "ollamaembedding.h"

#include "common/jsonreader.h"

#include <cmath>
#include <QJsonDocument>
#include <QJsonObject>

namespace ollamaembedding {

QNetworkRequest request(const QUrl& ollamaUrl, std::chrono::milliseconds timeout)
{
    QString base = ollamaUrl.toString(QUrl::FullyEncoded);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    QNetworkRequest r(QUrl(base + QStringLiteral("/api/embed")));
    r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    r.setTransferTimeout(int(timeout.count()));
    return r;
}

QByteArray body(const QString& model, const QString& input)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("model"), model}, {QStringLiteral("input"), input}})
        .toJson(QJsonDocument::Compact);
}

tl::expected<std::vector<float>, QString> parseReply(const QByteArray& body)
{
    const JsonReader reader = JsonReader::parse(body);
    reader.string(u"model");
    const JsonReader embeddings = reader.member(u"embeddings");
    const qsizetype count = embeddings.size();
    if (!reader.ok())
        return tl::unexpected(reader.error()->description());
    if (count == 0)
        return tl::unexpected(QStringLiteral("the reply holds no embedding"));
    const JsonReader first = embeddings.at(0);
    const qsizetype n = first.size();
    std::vector<float> vector;
    vector.reserve(std::size_t(n));
    for (qsizetype i = 0; i < n && reader.ok(); ++i)
        vector.push_back(first.at(i).toFloat());
    if (!reader.ok())
        return tl::unexpected(reader.error()->description());
    if (vector.empty())
        return tl::unexpected(QStringLiteral("the embedding is empty"));
    for (const float v : vector) {
        if (!std::isfinite(v))
            return tl::unexpected(QStringLiteral("the embedding holds a value that is not a finite number"));
    }
    return vector;
}

} // namespace ollamaembedding
