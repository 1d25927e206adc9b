#pragma once

#include <chrono>
#include <QByteArray>
#include <QNetworkRequest>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <tl/expected.hpp>
#include <vector>

// The embedding call of the Ollama server for a batch of résumés: POST /api/embed with
// {"model", "input": [texts]}, answered with {"model", "embeddings": [[...], ...]}, one
// vector per text in the order of the texts. One request for many texts costs the
// server little more than one for a single text, so a backlog fills many times faster.
namespace ollamaembedding {

QNetworkRequest request(const QUrl& ollamaUrl, std::chrono::milliseconds timeout);
QByteArray body(const QString& model, const QStringList& inputs);
// One vector per input, each checked to be non-empty and finite; a reply with another
// number of vectors fails as a whole.
tl::expected<std::vector<std::vector<float>>, QString> parseReply(const QByteArray& body, qsizetype inputs);

} // namespace ollamaembedding
