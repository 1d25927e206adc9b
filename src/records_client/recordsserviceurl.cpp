/*
 * Picks the configured service address and, separately, judges whether an address is usable; the
 * chosen one is returned without being checked.
 */
#include "recordsserviceurl.h"

#include <QUrl>

std::optional<QString> configuredRecordsServiceURL(const AppSettings& settings)
{
    const QString fromEnvironment = qEnvironmentVariable("QUENDA_RECORDS_URL").trimmed();
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return settings.recordsServiceURL();
}

bool isValidRecordsServiceURL(const QString& url)
{
    // Strict parsing rejects malformed text that the default tolerant mode would repair.
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme();
    return parsed.isValid() && (scheme == QStringLiteral("http") || scheme == QStringLiteral("https")) &&
           !parsed.host().isEmpty() && !parsed.hasQuery() && !parsed.hasFragment();
}
