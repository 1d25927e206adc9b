/*
 * A value of only whitespace trims to empty, so the settings key then decides.
 */
#include "recordsservicetoken.h"

QByteArray configuredRecordsServiceToken(const AppSettings& settings)
{
    const QByteArray fromEnvironment = qgetenv("QUENDA_RECORDS_TOKEN").trimmed();
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return settings.recordsServiceToken();
}
