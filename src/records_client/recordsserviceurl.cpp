#include "recordsserviceurl.h"

#include <QSettings>
#include <QUrl>

std::optional<QString> configuredRecordsServiceURL()
{
    const QString fromEnvironment = qEnvironmentVariable("QUENDA_RECORDS_URL").trimmed();
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    const QSettings settings(QStringLiteral("Quenda"), QStringLiteral("Quenda"));
    const QVariant stored = settings.value(QStringLiteral("recordsServiceURL"));
    if (stored.typeId() == QMetaType::QString && !stored.toString().trimmed().isEmpty())
        return stored.toString().trimmed();
    return std::nullopt;
}

bool isValidRecordsServiceURL(const QString& url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme();
    return parsed.isValid() && (scheme == QStringLiteral("http") || scheme == QStringLiteral("https")) &&
           !parsed.host().isEmpty() && !parsed.hasQuery() && !parsed.hasFragment();
}
