#pragma once

#include "common/jsonreader.h"

#include <cstddef>
#include <QJsonObject>

// What a model declares it can do, as read from its detail reply.
struct ModelCapabilities
{
    bool supportsTools = false;
    bool supportsVision = false;
    bool supportsThinking = false;
    bool supportsEmbedding = false;

    friend bool operator==(const ModelCapabilities&, const ModelCapabilities&) = default;

    // Its own JSON form, keyed by the field names; not exchanged with the server.
    QJsonObject toJson() const;
    static ModelCapabilities read(const JsonReader& reader); // all four keys required
};

size_t qHash(const ModelCapabilities& capabilities, size_t seed = 0) noexcept;
