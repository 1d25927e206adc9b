#pragma once

#include "llm_client/wire/modelcapabilities.h"
#include "llm_client/wire/ollamachat.h"
#include "llm_client/wire/ollamaerror.h"
#include "llm_client/wire/ollamamodel.h"

#include <chrono>
#include <optional>
#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <tl/expected.hpp>

class NetworkManagerPool;
class QNetworkAccessManager;

// The client of the Ollama server. Each request reads the server address and, when
// no model is named, the model from AppSettings::shared() as it starts.
//
// The catalogue (availableModels, isLoadingModels, modelError) is published only by
// fetchModels, on the thread that owns the object. chat and generateEmbedding keep
// no state and may run any number at once.
//
// Lifetime: replies are children of the injected network manager and are released
// with deleteLater once finished, so a reply never outlives its exchange. A request
// still under way when the service is destroyed runs to its end (at most the
// request time-out); its coroutine touches nothing of the service after resuming
// unless a QPointer to the service says it is still alive, so a late reply cannot
// reach a destroyed service. A reply destroyed unfinished with its network manager
// ends its request as cancelled on the next turn of the event loop, so no coroutine
// is left suspended for good.
class OllamaService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<OllamaModel> availableModels READ availableModels NOTIFY availableModelsChanged)
    Q_PROPERTY(bool isLoadingModels READ isLoadingModels NOTIFY isLoadingModelsChanged)
    Q_PROPERTY(std::optional<QString> modelError READ modelError NOTIFY modelErrorChanged)

public:
    // Time-out of every request: the model list, the model details, chat and embedding.
    static constexpr std::chrono::milliseconds defaultRequestTimeout{60'000};

    explicit OllamaService(QNetworkAccessManager* network, QObject* parent = nullptr);

    // Where a refresh sends its detail requests, so that all of them are under way at
    // once; without one they share the service's network manager, six at a time.
    void setDetailNetworks(NetworkManagerPool* pool);
    NetworkManagerPool* detailNetworks() const;

    // Tests shorten it; requests already sent keep theirs.
    void setRequestTimeout(std::chrono::milliseconds timeout) { m_requestTimeout = timeout; }
    std::chrono::milliseconds requestTimeout() const { return m_requestTimeout; }

    // The catalogue as last fetched successfully, in the order the detail replies came.
    const QList<OllamaModel>& availableModels() const { return m_availableModels; }
    bool isLoadingModels() const { return m_isLoadingModels; }
    // Text of the last refresh failure; cleared by the next successful refresh.
    const std::optional<QString>& modelError() const { return m_modelError; }

    // Chat models: neither vision nor embedding. Both keep the catalogue's order.
    QList<OllamaModel> llmModels() const;
    // Embedding models.
    QList<OllamaModel> embeddingModels() const;

    // Refreshes the catalogue: lists the models, then asks for every model's details
    // at once and keeps the models in the order the detail requests finish. Never
    // fails towards the caller; the outcome is in the three properties.
    QCoro::Task<> fetchModels();
    // A model's declared capabilities, or none when its details cannot be had.
    QCoro::Task<std::optional<ModelCapabilities>> fetchModelCapabilities(QString name);
    // The same through `network` (the service's own when null).
    QCoro::Task<std::optional<ModelCapabilities>> fetchModelCapabilities(QString name,
                                                                         QNetworkAccessManager* network);

    // The reply text of the chat model (`model`, else the chosen chat model); never empty.
    QCoro::Task<tl::expected<QString, OllamaError>> chat(QList<OllamaChatMessage> messages,
                                                         std::optional<QString> model = std::nullopt,
                                                         std::optional<double> temperature = std::nullopt);
    // The first vector of the embedding model (`model`, else the chosen embedding model).
    QCoro::Task<tl::expected<QList<double>, OllamaError>>
    generateEmbedding(QString text, std::optional<QString> model = std::nullopt);

    // The server address with `path` appended as text, when it can be requested.
    static std::optional<QUrl> endpoint(const QString& serverURL, QStringView path);

Q_SIGNALS:
    void availableModelsChanged();
    void isLoadingModelsChanged(bool loading);
    void modelErrorChanged();

private:
    // Posts a JSON body to `url` and gives the body of the reply once accepted.
    QCoro::Task<tl::expected<QByteArray, OllamaError>> postAccepted(QUrl url, QByteArray body);

    void setAvailableModels(QList<OllamaModel> models);
    void setLoadingModels(bool loading);
    void setModelError(std::optional<QString> error);

    QNetworkAccessManager* m_network;
    QPointer<NetworkManagerPool> m_detailNetworks;
    std::chrono::milliseconds m_requestTimeout = defaultRequestTimeout;
    QList<OllamaModel> m_availableModels;
    bool m_isLoadingModels = false;
    std::optional<QString> m_modelError;
};
