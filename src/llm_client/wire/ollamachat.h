#pragma once

#include "common/jsonreader.h"

#include <optional>
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

// One message of a conversation. The system sends only role "user".
struct OllamaChatMessage
{
    QString role;
    QString content;

    friend bool operator==(const OllamaChatMessage&, const OllamaChatMessage&) = default;

    QJsonObject toJson() const;
    static OllamaChatMessage read(const JsonReader& reader);
};

// Generation options; members are written only when set.
struct OllamaOptions
{
    std::optional<double> temperature;
    std::optional<double> topP; // "top_p"
    std::optional<qint64> topK; // "top_k"

    QJsonObject toJson() const;
};

// Body of POST /api/chat.
struct OllamaChatRequest
{
    QString model;
    QList<OllamaChatMessage> messages;
    bool stream = false;
    std::optional<OllamaOptions> options;

    QByteArray toJson() const;
};

// Reply of POST /api/chat; only message.content is used, but "model", "message"
// and "done" must be there for the reply to be readable.
struct OllamaChatResponse
{
    QString model;
    std::optional<QString> createdAt;
    OllamaChatMessage message;
    bool done = false;

    static JsonResult<OllamaChatResponse> decode(const QByteArray& body);
};
