#pragma once

#include "common/jsonreader.h"
#include "modelcapabilities.h"

#include <cstddef>
#include <optional>
#include <QJsonObject>
#include <QList>
#include <QString>

// Descriptive details of a listed model, kept as the server wrote them.
struct ModelDetails
{
    std::optional<QString> family;
    std::optional<QString> format;
    std::optional<QString> parameterSize;

    friend bool operator==(const ModelDetails&, const ModelDetails&) = default;

    QJsonObject toJson() const;
    static ModelDetails read(const JsonReader& reader);
};

size_t qHash(const ModelDetails& details, size_t seed = 0) noexcept;

// One model installed on the server. The name is its identity in lists; equality
// and hashing take every field into account, capabilities included.
struct OllamaModel
{
    QString name;
    std::optional<QString> modifiedAt;
    std::optional<qint64> size; // bytes
    std::optional<ModelDetails> details;
    // All false as listed; filled in from the model's detail request.
    ModelCapabilities capabilities;

    friend bool operator==(const OllamaModel&, const OllamaModel&) = default;

    // The four listed keys, optional ones only when present; never the capabilities.
    QJsonObject toJson() const;
    static OllamaModel read(const JsonReader& reader);
};

size_t qHash(const OllamaModel& model, size_t seed = 0) noexcept;

// Reply of GET /api/tags.
struct OllamaModelsResponse
{
    QList<OllamaModel> models;

    static JsonResult<OllamaModelsResponse> decode(const QByteArray& body);
};
