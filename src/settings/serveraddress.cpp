/*
 * Decides whether typed text may become the stored server address, with one trimming helper behind
 * both the Save button's state and the final check.
 */
#include "serveraddress.h"

#include "settings/store/appsettings.h"
#include "settings/store/serverurl.h"

namespace {

bool isSpaceOrTab(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

} // namespace

QString trimSpacesAndTabs(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpaceOrTab(text.at(begin)))
        ++begin;
    // Stops at begin, so text made only of blanks gives an empty result.
    while (end > begin && isSpaceOrTab(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

bool canSaveServerAddress(const QString& urlText)
{
    return !trimSpacesAndTabs(urlText).isEmpty();
}

tl::expected<QString, QString> serverAddressToSave(const QString& urlText)
{
    const QString trimmed = trimSpacesAndTabs(urlText);
    // Case-sensitive on purpose: "HTTP://" is refused with the scheme text.
    if (!trimmed.startsWith(QLatin1String("http://")) && !trimmed.startsWith(QLatin1String("https://")))
        return tl::unexpected(serverAddressSchemeError.toString());
    if (!isValidServerURL(trimmed))
        return tl::unexpected(serverAddressFormatError.toString());
    return trimmed;
}

bool offersServerAddressReset(const QString& storedURL)
{
    return storedURL != AppSettings::defaultOllamaURL;
}
