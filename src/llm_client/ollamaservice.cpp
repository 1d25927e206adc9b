/*
 * Talks to an Ollama server over HTTP in coroutines that suspend while a reply is under way.
 * Requests pass through exchange(), which awaits the reply and turns it into an OllamaExchange. A
 * refresh fetches the model list, starts one fetchDetails per model and waits on a shared
 * Gathering until the last of them resumes it, then publishes the result through setters that
 * signal changes. Chat and embedding requests settle a Destination, build a body and go through
 * postAccepted. The service may be gone after a suspension, so code there works on locals or
 * checks a QPointer first.
 */
#include "ollamaservice.h"

#include "llm_client/networkmanagerpool.h"
#include "llm_client/wire/ollamaexchange.h"
#include "llm_client/wire/ollamashow.h"
#include "llm_client/wire/ollamawire.h"
#include "settings/store/appsettings.h"
#include "settings/store/serverurl.h"

#include <coroutine>
#include <memory>
#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <utility>

// Awaited tasks and awaiters are kept in named locals throughout, never as temporaries
// inside a co_await expression: g++ 12 destroys such temporaries twice.

namespace {

// Resumes the awaiting coroutine once, when the reply finishes or when it is destroyed
// unfinished (its network manager went first). The second case resumes on the next
// turn of the event loop, after the destruction that caused it is over.
class ReplyOutcome
{
public:
    explicit ReplyOutcome(QNetworkReply* reply)
        : m_reply(reply)
    {}

    // A reply that has already finished does not emit finished again, so suspending for it would
    // wait in vain.
    bool await_ready() const noexcept { return m_reply->isFinished(); }

    void await_suspend(std::coroutine_handle<> waiter)
    {
        // Both connections share this one handle. Whichever fires first empties it before
        // resuming, so the other finds it null and the coroutine is not resumed twice.
        auto pending = std::make_shared<std::coroutine_handle<>>(waiter);
        QObject::connect(m_reply, &QNetworkReply::finished, m_reply, [pending] {
            if (*pending)
                std::exchange(*pending, {}).resume();
        });
        // The context object is the application, because the reply is being torn down when this
        // fires. It also fires for a reply deleted normally after finishing; the handle is empty
        // by then and nothing happens.
        QObject::connect(m_reply, &QObject::destroyed, QCoreApplication::instance(), [pending] {
            if (!*pending)
                return;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [pending] {
                    if (*pending)
                        std::exchange(*pending, {}).resume();
                },
                Qt::QueuedConnection);
        });
    }

    void await_resume() const noexcept {}

private:
    QNetworkReply* m_reply;
};

QCoro::Task<OllamaExchange> exchange(QNetworkReply* sent)
{
    // Goes null when the reply is destroyed, which is how the code after the wait tells a
    // cancelled request from a finished one; `sent` itself would dangle.
    const QPointer<QNetworkReply> reply(sent);
    ReplyOutcome outcome(sent);
    co_await outcome;
    if (!reply)
        co_return OllamaExchange::cancelled();
    // This code may be running inside the reply's own finished signal, so the reply must not be
    // deleted on the spot. Deferred deletion waits for the event loop, which leaves the reply
    // valid for the read below.
    reply->deleteLater();
    co_return OllamaExchange::read(*reply);
}

// The models of one refresh, gathered as their detail requests finish.
struct Gathering
{
    QList<OllamaModel> finished;
    // Detail requests still to finish. It holds the full count before the first one starts, and
    // each fetchDetails takes one off as its last act.
    qsizetype pending = 0;
    // Null until the refresh suspends; the fetchDetails that brings `pending` to 0 resumes it.
    std::coroutine_handle<> waiter;
};

// Suspends a refresh until `pending` is 0. With an empty model list, or when the details all ended
// without suspending, it does not suspend at all.
struct AllDetailsFinished
{
    std::shared_ptr<Gathering> gathering;

    bool await_ready() const noexcept { return gathering->pending == 0; }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { gathering->waiter = waiter; }
    void await_resume() const noexcept {}
};

// Works on its own copy of the entry; the service is used only before the first
// suspension, while the refresh that started this is known to be alive.
QCoro::Task<> fetchDetails(OllamaService* service, QNetworkAccessManager* network, OllamaModel entry,
                           std::shared_ptr<Gathering> gathering)
{
    // The task starts running at this call, so the service is used here and not after the
    // co_await.
    QCoro::Task<std::optional<ModelCapabilities>> details =
        service->fetchModelCapabilities(entry.name, network);
    const std::optional<ModelCapabilities> capabilities = co_await details;
    // Without capabilities the entry keeps those it came with; a model whose details fail still
    // reaches the catalogue.
    if (capabilities)
        entry.capabilities = *capabilities;
    gathering->finished.append(std::move(entry));
    // The waiter is null if the last detail ends before the refresh awaits; await_ready then sees
    // 0 and nobody needs resuming.
    if (--gathering->pending == 0 && gathering->waiter)
        std::exchange(gathering->waiter, {}).resume();
}

// Where a chat or embedding request goes, as the settings say when it starts.
struct Destination
{
    QString model;
    QUrl url;
};

// A given name is used as it is, even when empty; without one, the stored choice.
tl::expected<Destination, OllamaError> destination(const std::optional<QString>& given,
                                                   const std::optional<QString>& stored, QStringView path)
{
    const std::optional<QString> chosen = given ? given : stored;
    // The model is checked before the address, so when both are unusable the caller gets
    // modelNotConfigured.
    if (!chosen)
        return tl::unexpected(OllamaError::modelNotConfigured());
    const std::optional<QUrl> url = OllamaService::endpoint(AppSettings::shared().ollamaURL(), path);
    if (!url)
        return tl::unexpected(OllamaError::invalidURL());
    return Destination{*chosen, *url};
}

} // namespace

OllamaService::OllamaService(QNetworkAccessManager* network, QObject* parent)
    : QObject(parent)
    , m_network(network)
{}

void OllamaService::setDetailNetworks(NetworkManagerPool* pool)
{
    // Held through a QPointer and not owned: once the pool is destroyed this reads as null, and a
    // refresh falls back to the service's own manager.
    m_detailNetworks = pool;
}

NetworkManagerPool* OllamaService::detailNetworks() const
{
    return m_detailNetworks;
}

// Selects by absence of flags, so a model with all flags false is listed here. One with both
// vision and embedding appears only in embeddingModels().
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
    // Strict parsing rejects malformed text, where the default mode would try to correct it.
    return QUrl(text, QUrl::StrictMode);
}

QCoro::Task<> OllamaService::fetchModels()
{
    // Taken before the first suspension and tested after each one; members may be touched only
    // while it is non-null.
    const QPointer<OllamaService> self(this);
    setLoadingModels(true);

    const std::optional<QUrl> url = endpoint(AppSettings::shared().ollamaURL(), ollamawire::modelListPath);
    if (!url) {
        setModelError(QStringLiteral("Invalid URL"));
        setLoadingModels(false);
        co_return;
    }

    QNetworkReply* const reply = m_network->get(ollamawire::getRequest(*url, m_requestTimeout));
    QCoro::Task<OllamaExchange> exchanging = exchange(reply);
    const OllamaExchange listed = co_await exchanging;
    if (!self)
        co_return;
    // The list is decoded whatever the status.
    if (listed.transportError) {
        // A failed refresh replaces the error text but leaves the earlier catalogue in place.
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
    // Must be the full count before the loop. Details can finish inside the call that starts them,
    // so counting up one at a time could touch 0 while models remain.
    gathering->pending = decoded->models.size();
    gathering->finished.reserve(gathering->pending);
    // With a pool and 8 models, requests 0 to 5 go to the first manager and 6 and 7 to the second.
    // The returned tasks are dropped; the coroutines run on and report through `gathering`.
    for (qsizetype i = 0; i < decoded->models.size(); ++i)
        fetchDetails(this, m_detailNetworks ? m_detailNetworks->forRequest(i) : m_network,
                     decoded->models.at(i), gathering);
    AllDetailsFinished allFinished{gathering};
    co_await allFinished;
    if (!self)
        co_return;

    // The loading flag falls last, so a listener woken by it already sees the new list and the
    // cleared error.
    setAvailableModels(std::move(gathering->finished));
    setModelError(std::nullopt);
    setLoadingModels(false);
}

QCoro::Task<std::optional<ModelCapabilities>> OllamaService::fetchModelCapabilities(QString name)
{
    return fetchModelCapabilities(std::move(name), m_network);
}

QCoro::Task<std::optional<ModelCapabilities>>
OllamaService::fetchModelCapabilities(QString name, QNetworkAccessManager* network)
{
    // Done before the first suspension, while m_network can still be read.
    if (!network)
        network = m_network;
    const std::optional<QUrl> url = endpoint(AppSettings::shared().ollamaURL(), ollamawire::modelDetailsPath);
    if (!url)
        co_return std::nullopt;
    const QByteArray body = OllamaShowRequest{name}.toJson();
    QNetworkReply* const reply = network->post(ollamawire::jsonPostRequest(*url, m_requestTimeout), body);
    QCoro::Task<OllamaExchange> exchanging = exchange(reply);
    const OllamaExchange shown = co_await exchanging;
    // From here on only the reply is used, so a destroyed service does not matter.
    if (shown.transportError)
        co_return std::nullopt;
    // The status is not looked at: an error reply ends as "none" when its body does not decode as
    // model details.
    const JsonResult<OllamaShowResponse> decoded = OllamaShowResponse::decode(shown.body);
    if (!decoded)
        co_return std::nullopt;
    co_return ollamawire::capabilities(*decoded);
}

// Arguments are taken by value so that they live in the coroutine's frame, whatever the caller
// does with its own. A missing model, a bad address or a failed encoding ends the call before
// anything is sent.
QCoro::Task<tl::expected<QString, OllamaError>> OllamaService::chat(QList<OllamaChatMessage> messages,
                                                                    std::optional<QString> model,
                                                                    std::optional<double> temperature)
{
    const tl::expected<Destination, OllamaError> target =
        destination(model, AppSettings::shared().selectedLLMModel(), ollamawire::chatPath);
    if (!target)
        co_return tl::unexpected(target.error());
    tl::expected<QByteArray, OllamaError> body =
        ollamawire::encodedChatRequest(target->model, messages, temperature);
    if (!body)
        co_return tl::unexpected(std::move(body.error()));

    QCoro::Task<tl::expected<QByteArray, OllamaError>> posting = postAccepted(target->url, std::move(*body));
    const tl::expected<QByteArray, OllamaError> accepted = co_await posting;
    // chatReplyContent runs only on an accepted body; an error from the exchange passes through
    // unchanged.
    co_return accepted.and_then(&ollamawire::chatReplyContent);
}

// Follows the same path as chat(), with the stored embedding model as the fallback and
// firstEmbedding reading the accepted body.
QCoro::Task<tl::expected<QList<double>, OllamaError>>
OllamaService::generateEmbedding(QString text, std::optional<QString> model)
{
    const tl::expected<Destination, OllamaError> target =
        destination(model, AppSettings::shared().selectedEmbeddingModel(), ollamawire::embeddingPath);
    if (!target)
        co_return tl::unexpected(target.error());
    QByteArray body = ollamawire::embeddingRequestBody(target->model, text).toJson();

    QCoro::Task<tl::expected<QByteArray, OllamaError>> posting = postAccepted(target->url, std::move(body));
    const tl::expected<QByteArray, OllamaError> accepted = co_await posting;
    co_return accepted.and_then(&ollamawire::firstEmbedding);
}

QCoro::Task<tl::expected<QByteArray, OllamaError>> OllamaService::postAccepted(QUrl url, QByteArray body)
{
    // The service is used only before the first suspension: the caller may be gone later.
    QNetworkReply* const reply = m_network->post(ollamawire::jsonPostRequest(url, m_requestTimeout), body);
    QCoro::Task<OllamaExchange> exchanging = exchange(reply);
    OllamaExchange exchanged = co_await exchanging;
    // acceptedBody() can be called only on an rvalue, since it moves the body or the error out.
    co_return std::move(exchanged).acceptedBody();
}

void OllamaService::setAvailableModels(QList<OllamaModel> models)
{
    // The comparison depends on order: the same models finishing in another order count as a
    // change and are signalled.
    if (models == m_availableModels)
        return;
    // Stored before the signal, so a slot that reads the property gets the new value.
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
    // Two refreshes failing with the same text signal once, as the second changes nothing.
    if (error == m_modelError)
        return;
    m_modelError = std::move(error);
    Q_EMIT modelErrorChanged();
}
