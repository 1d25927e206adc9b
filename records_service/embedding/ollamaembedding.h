#pragma once

#include <chrono>
#include <QByteArray>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>
#include <tl/expected.hpp>
#include <vector>

// The embedding call of the Ollama server: POST /api/embed with {"model", "input"},
// answered with {"model", "embeddings": [[...]]}, of which the first vector counts.
namespace ollamaembedding {

QNetworkRequest request(const QUrl& ollamaUrl, std::chrono::milliseconds timeout);
QByteArray body(const QString& model, const QString& input);
// The first vector, checked to be non-empty and finite.
tl::expected<std::vector<float>, QString> parseReply(const QByteArray& body);

} // namespace ollamaembedding
