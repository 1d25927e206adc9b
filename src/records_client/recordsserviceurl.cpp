#include "recordsserviceurl.h"

#include <QSettings>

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
