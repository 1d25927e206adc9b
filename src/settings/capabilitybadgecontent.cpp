/*
 * Turns a model's capability flags into badge contents by testing them one after another and
 * appending, so the order of the tests is the order of the badges; with no flag set the list is
 * empty.
 */
#include "capabilitybadgecontent.h"

#include "widgets/textstyles.h"

QList<CapabilityBadgeContent> capabilityBadges(const ModelCapabilities& capabilities)
{
    QList<CapabilityBadgeContent> badges;
    if (capabilities.supportsEmbedding)
        badges.append({QStringLiteral("Embedding"), textstyles::blue()});
    if (capabilities.supportsTools)
        badges.append({QStringLiteral("Tools"), textstyles::purple()});
    if (capabilities.supportsVision)
        badges.append({QStringLiteral("Vision"), textstyles::green()});
    if (capabilities.supportsThinking)
        badges.append({QStringLiteral("Thinking"), textstyles::orange()});
    return badges;
}
