#pragma once

#include "llm_client/wire/modelcapabilities.h"

#include <QColor>
#include <QList>
#include <QString>

// What one capability badge shows.
struct CapabilityBadgeContent
{
    QString text;
    QColor color;

    friend bool operator==(const CapabilityBadgeContent&, const CapabilityBadgeContent&) = default;
};

// One badge per declared capability, in this order: "Embedding" (blue), "Tools"
// (purple), "Vision" (green), "Thinking" (orange).
QList<CapabilityBadgeContent> capabilityBadges(const ModelCapabilities& capabilities);
