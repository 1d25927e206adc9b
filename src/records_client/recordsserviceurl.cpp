#include "recordsserviceurl.h"

std::optional<QString> configuredRecordsServiceURL(const AppSettings& settings)
{
    const QString fromEnvironment = qEnvironmentVariable("QUENDA_RECORDS_URL").trimmed();
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return settings.recordsServiceURL();
}
