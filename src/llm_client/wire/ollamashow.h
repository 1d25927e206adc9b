#pragma once

#include "common/jsonreader.h"

#include <optional>
#include <QByteArray>
#include <QString>
#include <QStringList>

// Body of POST /api/show.
struct OllamaShowRequest
{
    QString name;

    QByteArray toJson() const;
};

struct ModelShowDetails
{
    std::optional<QString> format;
    std::optional<QString> family;
    std::optional<QStringList> families;
    std::optional<QString> parameterSize;
    std::optional<QString> quantizationLevel;

    static ModelShowDetails read(const JsonReader& reader);
};

// "model_info" accepts any JSON value and keeps nothing of it.
struct ModelInfo
{
};

// Reply of POST /api/show; every member is optional, so an error body decodes too.
// Only the capabilities are used.
struct OllamaShowResponse
{
    std::optional<QString> modelfile;
    std::optional<QString> parameters;
    std::optional<QString> templateText; // "template"
    std::optional<ModelShowDetails> details;
    std::optional<ModelInfo> modelInfo;
    std::optional<QStringList> capabilities;

    static JsonResult<OllamaShowResponse> decode(const QByteArray& body);
};
