#include "capabilitybadgecontent.h"

#include "settingsstyle.h"

QList<CapabilityBadgeContent> capabilityBadges(const ModelCapabilities& capabilities)
{
    QList<CapabilityBadgeContent> badges;
    if (capabilities.supportsEmbedding)
        badges.append({QStringLiteral("Embedding"), settingsstyle::blue()});
    if (capabilities.supportsTools)
        badges.append({QStringLiteral("Tools"), settingsstyle::purple()});
    if (capabilities.supportsVision)
        badges.append({QStringLiteral("Vision"), settingsstyle::green()});
    if (capabilities.supportsThinking)
        badges.append({QStringLiteral("Thinking"), settingsstyle::orange()});
    return badges;
}
