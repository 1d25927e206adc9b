/*
 * Builds the list afresh on each call, taking the first address from AppSettings so that it
 * follows the default.
 */
#include "settingsurlexample.h"

#include "settings/store/appsettings.h"

QList<SettingsURLExample> settingsURLExamples()
{
    return {
        {QStringLiteral("Local (default)"), AppSettings::defaultOllamaURL.toString()},
        {QStringLiteral("Custom port"), QStringLiteral("http://127.0.0.1:8080")},
        {QStringLiteral("Remote server"), QStringLiteral("http://192.168.1.100:11434")},
    };
}
