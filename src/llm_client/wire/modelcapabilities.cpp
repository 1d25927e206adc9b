/*
 * Converts the capability flags to and from their own JSON form and hashes them; a new flag has to
 * be added to toJson, read and qHash alike.
 */
#include "modelcapabilities.h"

#include <QHashFunctions>

QJsonObject ModelCapabilities::toJson() const
{
    return QJsonObject{
        {QStringLiteral("supportsTools"), supportsTools},
        {QStringLiteral("supportsVision"), supportsVision},
        {QStringLiteral("supportsThinking"), supportsThinking},
        {QStringLiteral("supportsEmbedding"), supportsEmbedding},
    };
}

ModelCapabilities ModelCapabilities::read(const JsonReader& reader)
{
    ModelCapabilities c;
    c.supportsTools = reader.boolean(u"supportsTools");
    c.supportsVision = reader.boolean(u"supportsVision");
    c.supportsThinking = reader.boolean(u"supportsThinking");
    c.supportsEmbedding = reader.boolean(u"supportsEmbedding");
    return c;
}

// Covers the same four fields as operator==, so equal values hash equally under the same seed, as
// QHash and QSet require.
size_t qHash(const ModelCapabilities& c, size_t seed) noexcept
{
    return qHashMulti(seed, c.supportsTools, c.supportsVision, c.supportsThinking, c.supportsEmbedding);
}
