#pragma once

#include "settings/store/appsettings.h"

#include <optional>
#include <QString>

// Where the records service lives. Fixed for the run and not shown in the settings
// window: the environment variable QUENDA_RECORDS_URL wins, then the settings key
// "recordsServiceURL"; with neither, the program starts its own local service.
// The configured address, or none when the local service is to be used.
std::optional<QString> configuredRecordsServiceURL(const AppSettings& settings = AppSettings::shared());

// Whether `url` can be the records service's base address: an absolute http or https
// URL with a host, and nothing after the path (no query, no fragment).
bool isValidRecordsServiceURL(const QString& url);
