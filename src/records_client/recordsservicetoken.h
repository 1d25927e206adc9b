#pragma once

#include "settings/store/appsettings.h"

#include <QByteArray>

// The access token of a configured (shared) records service: the environment
// variable QUENDA_RECORDS_TOKEN wins, then the settings key "recordsServiceToken";
// empty when neither holds one. The local service gets a token of its own.
QByteArray configuredRecordsServiceToken(const AppSettings& settings = AppSettings::shared());
