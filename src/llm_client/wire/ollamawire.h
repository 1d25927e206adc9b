#pragma once

#include "modelcapabilities.h"
#include "ollamachat.h"
#include "ollamaembedding.h"
#include "ollamaerror.h"
#include "ollamashow.h"

#include <chrono>
#include <optional>
#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QString>
#include <QStringView>
#include <QUrl>
#include <tl/expected.hpp>

// The requests of the Ollama server and the reading of its replies, for every client
// of it: the server address, the model and the time-out are always arguments, so
// nothing here reads the user's settings.
namespace ollamawire {

inline constexpr QStringView modelListPath = u"/api/tags";
inline constexpr QStringView modelDetailsPath = u"/api/show";
inline constexpr QStringView chatPath = u"/api/chat";
inline constexpr QStringView embeddingPath = u"/api/embed";

// GET with no header of its own (the model list). Qt's default is no time-out at all:
// a server that accepts the connection and never answers would hold the request for ever.
QNetworkRequest getRequest(const QUrl& url, std::chrono::milliseconds timeout);
// POST with a JSON body: the Content-Type header.
QNetworkRequest jsonPostRequest(const QUrl& url, std::chrono::milliseconds timeout);

// Not streamed; the temperature, when given, as the one option.
OllamaChatRequest chatRequestBody(const QString& model, const QList<OllamaChatMessage>& messages,
                                  std::optional<double> temperature);
// The encoded chat body. JSON has no form for a temperature that is not finite, and
// writing it as null would send another request: that is a network error before sending.
tl::expected<QByteArray, OllamaError> encodedChatRequest(const QString& model,
                                                         const QList<OllamaChatMessage>& messages,
                                                         std::optional<double> temperature);
OllamaEmbeddingRequest embeddingRequestBody(const QString& model, const QString& text);

// The reply text of an accepted chat reply. Only a content without any character is
// empty; blanks are returned as they are.
tl::expected<QString, OllamaError> chatReplyContent(const QByteArray& acceptedBody);
// The first vector of an accepted embedding reply; a reply without vectors is empty.
tl::expected<QList<double>, OllamaError> firstEmbedding(const QByteArray& acceptedBody);

// The flags a model's detail reply declares; writes the "Capabilities from API: [...]"
// line when the reply has capabilities. A vision model is never offered for tools.
ModelCapabilities capabilities(const OllamaShowResponse& response);

} // namespace ollamawire
