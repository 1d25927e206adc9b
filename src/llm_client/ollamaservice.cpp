#include "ollamaservice.h"

#include "common/console.h"
#include "settings/appsettings.h"
#include "settings/serverurl.h"

#include <cmath>
#include <coroutine>
#include <memory>
#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <utility>

// Awaited tasks and awaiters are kept in named locals throughout, never as temporaries
// inside a co_await expression: g++ 12 destroys such temporaries twice.

namespace {

// What came back from one exchange: the server's reply, or why there was none.
struct Exchange
{
    std::optional<int> status;
    QByteArray body;
    std::optional<OllamaError::NetworkFailure> transportError;
};

// Errors that Qt derives from an error status; the reply itself arrived whole.
bool isStatusError(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::ContentOperationNotPermittedError:
    case QNetworkReply::ContentNotFoundError:
    case QNetworkReply::AuthenticationRequiredError:
    case QNetworkReply::ContentConflictError:
    case QNetworkReply::ContentGoneError:
    case QNetworkReply::UnknownContentError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::InternalServerError:
    case QNetworkReply::OperationNotImplementedError:
    case QNetworkReply::ServiceUnavailableError:
    case QNetworkReply::UnknownServerError:
        return true;
    default:
        return false;
    }
}

QString transportDescription(const QNetworkReply& reply)
{
    // The service never aborts its own replies, so a cancelled one ran out of time.
    if (reply.error() == QNetworkReply::OperationCanceledError)
        return QStringLiteral("The request timed out.");
    return reply.errorString();
}

QCoro::Task<Exchange> exchange(QNetworkReply* sent)
{
    const QPointer<QNetworkReply> reply(sent);
    co_await sent;
    Exchange out;
    if (!reply) {
        out.transportError = OllamaError::NetworkFailure{QStringLiteral("QNetworkReply"),
                                                         int(QNetworkReply::OperationCanceledError),
                                                         QStringLiteral("The request was cancelled.")};
        co_return out;
    }
    reply->deleteLater();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        out.status = status.toInt();
    const QNetworkReply::NetworkError error = reply->error();
    if (error != QNetworkReply::NoError && !(out.status && isStatusError(error))) {
        out.transportError = OllamaError::NetworkFailure{QStringLiteral("QNetworkReply"), int(error),
                                                         transportDescription(*reply)};
        co_return out;
    }
    out.body = reply->readAll();
    co_return out;
}

// The reply of a chat or embedding request, or the network error it comes to.
tl::expected<QByteArray, OllamaError> acceptedBody(Exchange exchanged)
{
    if (exchanged.transportError)
        return tl::unexpected(OllamaError::network(std::move(*exchanged.transportError)));
    // Without a status (never from an HTTP server) the status test is skipped.
    if (exchanged.status && *exchanged.status != 200)
        return tl::unexpected(OllamaError::httpStatus(*exchanged.status));
    return std::move(exchanged.body);
}

// The models of one refresh, gathered as their detail requests finish.
struct Gathering
{
    QList<OllamaModel> finished;
    qsizetype pending = 0;
    std::coroutine_handle<> waiter;
};

struct AllDetailsFinished
{
    std::shared_ptr<Gathering> gathering;

    bool await_ready() const noexcept { return gathering->pending == 0; }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { gathering->waiter = waiter; }
    void await_resume() const noexcept {}
};

// Works on its own copy of the entry; the service is used only before the first
// suspension, while the refresh that started this is known to be alive.
QCoro::Task<> fetchDetails(OllamaService* service, OllamaModel entry, std::shared_ptr<Gathering> gathering)
{
    QCoro::Task<std::optional<ModelCapabilities>> details = service->fetchModelCapabilities(entry.name);
    const std::optional<ModelCapabilities> capabilities = co_await details;
    if (capabilities)
        entry.capabilities = *capabilities;
    gathering->finished.append(std::move(entry));
    if (--gathering->pending == 0 && gathering->waiter)
        std::exchange(gathering->waiter, {}).resume();
}

} // namespace

OllamaService::OllamaService(QNetworkAccessManager* network, QObject* parent)
    : QObject(parent)
    , m_network(network)
{}

QList<OllamaModel> OllamaService::llmModels() const
{
    QList<OllamaModel> out;
    for (const OllamaModel& m : m_availableModels) {
        if (!m.capabilities.supportsVision && !m.capabilities.supportsEmbedding)
            out.append(m);
    }
    return out;
}

QList<OllamaModel> OllamaService::embeddingModels() const
{
    QList<OllamaModel> out;
    for (const OllamaModel& m : m_availableModels) {
        if (m.capabilities.supportsEmbedding)
            out.append(m);
    }
    return out;
}

std::optional<QUrl> OllamaService::endpoint(const QString& serverURL, QStringView path)
{
    // Appended as text: an address ending in a slash gives a double slash.
    const QString text = serverURL + path;
    if (!isValidServerURL(text))
        return std::nullopt;
    return QUrl(text, QUrl::StrictMode);
}

QNetworkRequest OllamaService::modelListRequest(const QUrl& url) const
{
    // Qt's default is no time-out at all: a server that accepts the connection and
    // never answers would leave the catalogue loading for ever.
    QNetworkRequest request(url);
    request.setTransferTimeout(int(m_requestTimeout.count()));
    return request;
}

QNetworkRequest OllamaService::jsonRequest(const QUrl& url) const
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setTransferTimeout(int(m_requestTimeout.count()));
    return request;
}

OllamaChatRequest OllamaService::chatRequestBody(const QString& model,
                                                 const QList<OllamaChatMessage>& messages,
                                                 std::optional<double> temperature)
{
    OllamaChatRequest body;
    body.model = model;
    body.messages = messages;
    body.stream = false;
    body.options = OllamaOptions{temperature, std::nullopt, std::nullopt};
    return body;
}

OllamaEmbeddingRequest OllamaService::embeddingRequestBody(const QString& model, const QString& text)
{
    return OllamaEmbeddingRequest{model, text};
}

QCoro::Task<> OllamaService::fetchModels()
{
    const QPointer<OllamaService> self(this);
    setLoadingModels(true);

    const std::optional<QUrl> url = endpoint(AppSettings::shared().ollamaURL(), u"/api/tags");
    if (!url) {
        setModelError(QStringLiteral("Invalid URL"));
        setLoadingModels(false);
        co_return;
    }

    QNetworkReply* const reply = m_network->get(modelListRequest(*url));
    QCoro::Task<Exchange> exchanging = exchange(reply);
    const Exchange listed = co_await exchanging;
    if (!self)
        co_return;
    // The list is decoded whatever the status.
    if (listed.transportError) {
        setModelError(QStringLiteral("Failed to fetch models: ") + listed.transportError->description);
        setLoadingModels(false);
        co_return;
    }
    JsonResult<OllamaModelsResponse> decoded = OllamaModelsResponse::decode(listed.body);
    if (!decoded) {
        setModelError(QStringLiteral("Failed to fetch models: ") + decoded.error().description());
        setLoadingModels(false);
        co_return;
    }

    auto gathering = std::make_shared<Gathering>();
    gathering->pending = decoded->models.size();
    gathering->finished.reserve(gathering->pending);
    for (const OllamaModel& entry : std::as_const(decoded->models))
        fetchDetails(this, entry, gathering);
    AllDetailsFinished allFinished{gathering};
    co_await allFinished;
    if (!self)
        co_return;

    setAvailableModels(std::move(gathering->finished));
    setModelError(std::nullopt);
    setLoadingModels(false);
}

QCoro::Task<std::optional<ModelCapabilities>> OllamaService::fetchModelCapabilities(QString name)
{
    const std::optional<QUrl> url = endpoint(AppSettings::shared().ollamaURL(), u"/api/show");
    if (!url)
        co_return std::nullopt;
    const QByteArray body = OllamaShowRequest{name}.toJson();
    QNetworkReply* const reply = m_network->post(jsonRequest(*url), body);
    QCoro::Task<Exchange> exchanging = exchange(reply);
    const Exchange shown = co_await exchanging;
    // From here on only the reply is used, so a destroyed service does not matter.
    if (shown.transportError)
        co_return std::nullopt;
    const JsonResult<OllamaShowResponse> decoded = OllamaShowResponse::decode(shown.body);
    if (!decoded)
        co_return std::nullopt;
    co_return parseCapabilities(*decoded);
}

ModelCapabilities OllamaService::parseCapabilities(const OllamaShowResponse& response)
{
    ModelCapabilities flags;
    if (!response.capabilities)
        return flags;
    const QStringList& names = *response.capabilities;
    QStringList quoted;
    quoted.reserve(names.size());
    for (const QString& n : names)
        quoted.append(QLatin1Char('"') + n + QLatin1Char('"'));
    console::line(QStringLiteral("Capabilities from API: [") + quoted.join(QStringLiteral(", ")) +
                  QLatin1Char(']'));

    const bool vision = names.contains(QStringLiteral("vision"));
    flags.supportsVision = vision;
    flags.supportsTools = names.contains(QStringLiteral("tools")) && !vision;
    flags.supportsThinking = names.contains(QStringLiteral("thinking"));
    flags.supportsEmbedding = names.contains(QStringLiteral("embedding"));
    return flags;
}

QCoro::Task<tl::expected<QString, OllamaError>> OllamaService::chat(QList<OllamaChatMessage> messages,
                                                                    std::optional<QString> model,
                                                                    std::optional<double> temperature)
{
    const AppSettings& settings = AppSettings::shared();
    // A given name is used as it is, even when empty.
    const std::optional<QString> chosen = model ? model : settings.selectedLLMModel();
    if (!chosen)
        co_return tl::unexpected(OllamaError::modelNotConfigured());
    const std::optional<QUrl> url = endpoint(settings.ollamaURL(), u"/api/chat");
    if (!url)
        co_return tl::unexpected(OllamaError::invalidURL());
    // JSON has no form for these; writing them as null would send another request.
    if (temperature && !std::isfinite(*temperature)) {
        co_return tl::unexpected(
            OllamaError::network({QStringLiteral("OllamaService"), 0,
                                  QStringLiteral("Unable to encode temperature ") +
                                      QString::number(*temperature) + QStringLiteral(" as JSON.")}));
    }
    const QByteArray body = chatRequestBody(*chosen, messages, temperature).toJson();

    QNetworkReply* const reply = m_network->post(jsonRequest(*url), body);
    QCoro::Task<Exchange> exchanging = exchange(reply);
    Exchange exchanged = co_await exchanging;
    tl::expected<QByteArray, OllamaError> accepted = acceptedBody(std::move(exchanged));
    if (!accepted)
        co_return tl::unexpected(std::move(accepted.error()));
    JsonResult<OllamaChatResponse> decoded = OllamaChatResponse::decode(*accepted);
    if (!decoded)
        co_return tl::unexpected(OllamaError::decoding(std::move(decoded.error())));
    // Only a content without any character is empty; blanks are returned as they are.
    if (decoded->message.content.isEmpty())
        co_return tl::unexpected(OllamaError::emptyResponse());
    co_return std::move(decoded->message.content);
}

QCoro::Task<tl::expected<QList<double>, OllamaError>>
OllamaService::generateEmbedding(QString text, std::optional<QString> model)
{
    const AppSettings& settings = AppSettings::shared();
    const std::optional<QString> chosen = model ? model : settings.selectedEmbeddingModel();
    if (!chosen)
        co_return tl::unexpected(OllamaError::modelNotConfigured());
    const std::optional<QUrl> url = endpoint(settings.ollamaURL(), u"/api/embed");
    if (!url)
        co_return tl::unexpected(OllamaError::invalidURL());
    const QByteArray body = embeddingRequestBody(*chosen, text).toJson();

    QNetworkReply* const reply = m_network->post(jsonRequest(*url), body);
    QCoro::Task<Exchange> exchanging = exchange(reply);
    Exchange exchanged = co_await exchanging;
    tl::expected<QByteArray, OllamaError> accepted = acceptedBody(std::move(exchanged));
    if (!accepted)
        co_return tl::unexpected(std::move(accepted.error()));
    JsonResult<OllamaEmbeddingResponse> decoded = OllamaEmbeddingResponse::decode(*accepted);
    if (!decoded)
        co_return tl::unexpected(OllamaError::decoding(std::move(decoded.error())));
    if (decoded->embeddings.isEmpty())
        co_return tl::unexpected(OllamaError::emptyResponse());
    co_return std::move(decoded->embeddings.first());
}

void OllamaService::setAvailableModels(QList<OllamaModel> models)
{
    if (models == m_availableModels)
        return;
    m_availableModels = std::move(models);
    Q_EMIT availableModelsChanged();
}

void OllamaService::setLoadingModels(bool loading)
{
    if (loading == m_isLoadingModels)
        return;
    m_isLoadingModels = loading;
    Q_EMIT isLoadingModelsChanged(loading);
}

void OllamaService::setModelError(std::optional<QString> error)
{
    if (error == m_modelError)
        return;
    m_modelError = std::move(error);
    Q_EMIT modelErrorChanged();
}
