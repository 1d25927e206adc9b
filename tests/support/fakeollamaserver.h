#pragma once

#include "fakehttpserver.h"

#include <functional>
#include <optional>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

// A fake Ollama server for tests, built on FakeHttpServer (127.0.0.1, port chosen by
// the system). Its replies are those the real server gave (the captured samples in
// shared/fixtures/ollama/), every member kept, with only what a test declares put in
// (the catalogue's names and details, the capabilities, the chat content, the
// vectors). What it answers:
//
//   GET  /api/tags   the catalogue given with addModel(), in the order added.
//   POST /api/show   for a catalogue model: the next reply queued for it with
//                    enqueueShow(), else a detail reply with the model's declared
//                    capabilities (omitted when declared as none), sent after the
//                    model's showDelayMs. Another name: 404 {"error":"model 'X:latest' not found"}
//                    (the name with the tag the server looked for).
//   POST /api/chat   the next reply queued for the request's model with enqueueChat()
//                    or enqueueChatContent(), else the chat handler's reply, else
//                    for a catalogue model the captured reply (the structured one
//                    when the request has a "format"), else
//                    404 {"error":"model 'X' not found"}.
//   POST /api/embed  the next reply queued for the model with enqueueEmbed(), else one
//                    vector per input (a string or an array of strings) from the
//                    embedding function, for any model name.
//
// Queues are per model and first in, first out: one queued reply answers one request.
// For a whole path, FakeHttpServer's own queues and routes (through http()) come
// before all of the above. Any FakeReply fits anywhere: any status, a delay
// (`.after(ms)`), garbage (FakeReply::rawBytes, or a 200 with a body that is no
// JSON), a cut connection (FakeReply::cut) or no answer at all (FakeReply::hang).
//
// Qt's client sends a request again when the connection closes before a reply could be
// read (once after a cut, up to three times after garbage with no status line), so such
// a reply reaches the client only when every try gets it: route it through http() (or
// queue it often enough).
//
// A path is recognised also when its leading slash is doubled ("//api/tags", from a
// server address that ends in a slash, for clients that send it so); the recorded
// request keeps the path as it was sent. Every request is recorded, in order of arrival.
class FakeOllamaServer : public QObject
{
    Q_OBJECT
public:
    struct Model
    {
        QString name;
        // What /api/show declares; none leaves "capabilities" out of the reply.
        std::optional<QStringList> capabilities = QStringList{QStringLiteral("completion")};
        qint64 size = 4683075271;
        QString family = QStringLiteral("llama");
        QString parameterSize = QStringLiteral("8.0B");
        // Delay of the model's default detail reply, to change the order in which
        // detail replies arrive.
        int showDelayMs = 0;
    };

    using ChatHandler = std::function<FakeReply(const QJsonObject& request)>;
    using EmbeddingFunction = std::function<QList<double>(const QString& model, const QString& text)>;

    explicit FakeOllamaServer(QObject* parent = nullptr);

    bool listen();
    QString baseUrl() const; // http://127.0.0.1:PORT, no trailing slash
    FakeHttpServer& http() { return m_http; }

    // Catalogue.
    void addModel(const Model& model);
    void addModel(const QString& name, const std::optional<QStringList>& capabilities, int showDelayMs = 0);
    void clearModels();
    const QList<Model>& models() const { return m_models; }

    // Per-model queues.
    void enqueueShow(const QString& model, const FakeReply& reply);
    void enqueueChat(const QString& model, const FakeReply& reply);
    void enqueueChatContent(const QString& model, const QString& content, int delayMs = 0);
    void enqueueEmbed(const QString& model, const FakeReply& reply);

    void setChatHandler(ChatHandler handler) { m_chatHandler = std::move(handler); }
    // Default: deterministicEmbedding(text, embeddingDimensions()).
    void setEmbeddingFunction(EmbeddingFunction function) { m_embedding = std::move(function); }
    void setEmbeddingDimensions(int dimensions) { m_dimensions = dimensions; }
    int embeddingDimensions() const { return m_dimensions; }

    // What was received: every request, or the JSON bodies sent to one endpoint
    // ("/api/chat", ...; doubled leading slashes count as the endpoint).
    const QList<FakeRequest>& requests() const { return m_http.requests(); }
    QList<FakeRequest> requestsTo(const QByteArray& endpoint) const;
    QList<QJsonObject> requestBodies(const QByteArray& endpoint) const;
    void clearRequests() { m_http.clearRequests(); }

    // Reply builders: the captured replies with the given content.
    static QByteArray tagsBody(const QList<Model>& models);
    static FakeReply showReply(const std::optional<QStringList>& capabilities);
    static FakeReply chatReply(const QString& model, const QString& content);
    // The captured chat reply itself, for the model the request names.
    static FakeReply capturedChatReply(const QJsonObject& request);
    static FakeReply embedReply(const QString& model, const QList<QList<double>>& vectors);
    static FakeReply errorReply(int status, const QString& message); // {"error": message}

    // A bag of words: every lower-cased word adds to one of `dimensions` slots chosen
    // by a stable hash, and the result has unit length (all zeros for no words).
    // Texts that share words are close, and the same text always gives the same vector.
    static QList<double> deterministicEmbedding(const QString& text, int dimensions = 16);

private:
    FakeReply answer(const FakeRequest& request);
    FakeReply answerShow(const QJsonObject& body);
    FakeReply answerChat(const QJsonObject& body);
    FakeReply answerEmbed(const QJsonObject& body);
    static QByteArray endpointOf(const QByteArray& path);

    FakeHttpServer m_http;
    QList<Model> m_models;
    QHash<QString, QList<FakeReply>> m_showQueues;
    QHash<QString, QList<FakeReply>> m_chatQueues;
    QHash<QString, QList<FakeReply>> m_embedQueues;
    ChatHandler m_chatHandler;
    EmbeddingFunction m_embedding;
    int m_dimensions = 16;
};
