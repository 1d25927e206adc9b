#include "invitationmail.h"

#include "common/console.h"
#include "settings/store/appsettings.h"

#include <QByteArrayView>
#include <QDesktopServices>

namespace invitationmail {

namespace {

void appendEncoded(QString& out, char byte)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    const auto b = quint8(byte);
    out += QLatin1Char('%');
    out += QLatin1Char(digits[b >> 4]);
    out += QLatin1Char(digits[b & 0xF]);
}

bool keptInBody(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    // The characters of a URL host, less "&" and "=", which would start a query key.
    return QByteArrayView("!$'()*+,-.:;[]_~").contains(c);
}

} // namespace

QString encodedBody(const QString& letter)
{
    const QByteArray utf8 = letter.toUtf8();
    QString out;
    out.reserve(utf8.size() * 3);
    for (const char c : utf8) {
        if (keptInBody(c))
            out += QLatin1Char(c);
        else
            appendEncoded(out, c);
    }
    // Letters often carry the two characters \n where a line break was meant.
    out.replace(QLatin1String("%5Cn"), QLatin1String("%0A"));
    return out;
}

QString encodedAddress(const QString& address)
{
    QString out;
    out.reserve(address.size());
    for (const QChar c : address) {
        if (c == u'%' || c == u'?' || c == u'&' || c == u'#')
            appendEncoded(out, char(c.unicode()));
        else
            out += c;
    }
    return out;
}

QString urlText(const QString& email, const QString& letter, const QString& ccAddress)
{
    return QLatin1String("mailto:") + encodedAddress(email) + QLatin1String("?cc=") +
           encodedAddress(ccAddress) + QLatin1String("&subject=") + subject + QLatin1String("&body=") +
           encodedBody(letter);
}

std::optional<QUrl> url(const QString& email, const QString& letter, const QString& ccAddress)
{
    QUrl parsed(urlText(email, letter, ccAddress), QUrl::StrictMode);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed;
}

void open(const QString& email, const QString& letter)
{
    const QString cc = AppSettings::shared().invitationCcAddress();
    const std::optional<QUrl> mail = url(email, letter, cc);
    if (!mail) {
        console::line(QStringLiteral("❌ Invitation mail not opened: the addresses \"") + email +
                      QStringLiteral("\" and \"") + cc + QStringLiteral("\" do not form a valid mailto URL"));
        return;
    }
    QDesktopServices::openUrl(*mail);
}

} // namespace invitationmail
