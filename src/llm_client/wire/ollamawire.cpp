/*
 * Builds the requests and bodies sent to the Ollama server and extracts the useful part of its
 * replies. A chat goes through encodedChatRequest, which checks the temperature before
 * chatRequestBody fills the body, and the accepted reply then goes to chatReplyContent. The
 * functions keep no state between calls, and failures come back as an OllamaError in the returned
 * value.
 */
#include "ollamawire.h"

#include "common/console.h"

#include <cmath>

namespace ollamawire {

QNetworkRequest getRequest(const QUrl& url, std::chrono::milliseconds timeout)
{
    QNetworkRequest request(url);
    // Qt takes the time-out as an int of milliseconds, so the count must fit in one (about 24.8
    // days at most); zero switches the time-out off.
    request.setTransferTimeout(int(timeout.count()));
    return request;
}

QNetworkRequest jsonPostRequest(const QUrl& url, std::chrono::milliseconds timeout)
{
    QNetworkRequest request = getRequest(url, timeout);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    return request;
}

OllamaChatRequest chatRequestBody(const QString& model, const QList<OllamaChatMessage>& messages,
                                  std::optional<double> temperature)
{
    OllamaChatRequest body;
    body.model = model;
    body.messages = messages;
    body.stream = false;
    body.options = OllamaOptions{temperature, std::nullopt, std::nullopt};
    return body;
}

tl::expected<QByteArray, OllamaError> encodedChatRequest(const QString& model,
                                                         const QList<OllamaChatMessage>& messages,
                                                         std::optional<double> temperature)
{
    // isfinite rejects NaN and both infinities; an absent temperature skips the check and is
    // encoded as absent.
    if (temperature && !std::isfinite(*temperature)) {
        return tl::unexpected(
            OllamaError::network({QStringLiteral("OllamaService"), 0,
                                  QStringLiteral("Unable to encode temperature ") +
                                      QString::number(*temperature) + QStringLiteral(" as JSON.")}));
    }
    return chatRequestBody(model, messages, temperature).toJson();
}

OllamaEmbeddingRequest embeddingRequestBody(const QString& model, const QString& text)
{
    return OllamaEmbeddingRequest{model, text};
}

tl::expected<QString, OllamaError> chatReplyContent(const QByteArray& acceptedBody)
{
    JsonResult<OllamaChatResponse> decoded = OllamaChatResponse::decode(acceptedBody);
    // The error has to be ruled out first, since the decoded value may only be touched when there
    // is one. The result is not const, so that the error or the content can be moved out.
    if (!decoded)
        return tl::unexpected(OllamaError::decoding(std::move(decoded.error())));
    if (decoded->message.content.isEmpty())
        return tl::unexpected(OllamaError::emptyResponse());
    return std::move(decoded->message.content);
}

tl::expected<QList<double>, OllamaError> firstEmbedding(const QByteArray& acceptedBody)
{
    JsonResult<OllamaEmbeddingResponse> decoded = OllamaEmbeddingResponse::decode(acceptedBody);
    if (!decoded)
        return tl::unexpected(OllamaError::decoding(std::move(decoded.error())));
    // first() must not be called on an empty list. Only the outer list is checked: a reply holding
    // one vector without numbers succeeds and returns an empty list.
    if (decoded->embeddings.isEmpty())
        return tl::unexpected(OllamaError::emptyResponse());
    return std::move(decoded->embeddings.first());
}

ModelCapabilities capabilities(const OllamaShowResponse& response)
{
    ModelCapabilities flags;
    // Without the key, the default flags are returned and nothing is logged; an empty list goes on
    // and logs empty brackets.
    if (!response.capabilities)
        return flags;
    const QStringList& names = *response.capabilities;
    QStringList quoted;
    quoted.reserve(names.size());
    for (const QString& n : names)
        quoted.append(QLatin1Char('"') + n + QLatin1Char('"'));
    console::line(QStringLiteral("Capabilities from API: [") + quoted.join(QStringLiteral(", ")) +
                  QLatin1Char(']'));

    // Names must match exactly, case included, and unknown ones are ignored. For "vision", "tools"
    // and "thinking" together, the vision and thinking flags are set while tools stays false.
    const bool vision = names.contains(QStringLiteral("vision"));
    flags.supportsVision = vision;
    flags.supportsTools = names.contains(QStringLiteral("tools")) && !vision;
    flags.supportsThinking = names.contains(QStringLiteral("thinking"));
    flags.supportsEmbedding = names.contains(QStringLiteral("embedding"));
    return flags;
}

} // namespace ollamawire
