/*
 * Parses, then checks scheme and host: "localhost:11434" is refused because "localhost" is read as
 * its scheme.
 */
#include "serverurl.h"

#include <QUrl>

bool isValidServerURL(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    return !url.host().isEmpty();
}
