/*
 * Builds an interview invitation as a mailto link and hands it to the desktop's mail program. The
 * letter and the addresses are percent-encoded by different rules, joined into one text and parsed
 * strictly, so a link that does not parse is never opened. When the desktop refuses the link, an
 * alert gives the likely reason and offers the same draft as plain text for the clipboard.
 */
#include "invitationmail.h"

#include "common/console.h"
#include "settings/store/appsettings.h"
#include "widgets/alertbox.h"

#include <QByteArrayView>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QPushButton>
#include <QStandardPaths>

namespace invitationmail {

namespace {

// Going through quint8 keeps the index within 0 to 15 where char is signed. For example, "ñ" is
// the UTF-8 bytes C3 B1 and comes out as %C3%B1 over two calls.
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

// Works byte by byte on UTF-8. The backslash-n replacement runs after encoding, when a typed
// backslash is already %5C; a letter that literally holds "%5Cn" has become "%255Cn" and is left
// alone.
QString encodedBody(const QString& letter)
{
    const QByteArray utf8 = letter.toUtf8();
    QString out;
    // Worst case: each byte becomes three characters.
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

// Escapes just the characters that would end the address or start an escape: "a&b@x" gives
// "a%26b@x". The rest passes unchanged to the strict parse in url(). All four are ASCII, so the
// cast to char loses nothing.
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
    QString text = QLatin1String("mailto:") + encodedAddress(email) + QLatin1Char('?');
    if (!ccAddress.isEmpty())
        text += QLatin1String("cc=") + encodedAddress(ccAddress) + QLatin1Char('&');
    // The subject is inserted without encoding, so it must already be fit for a URL.
    return text + QLatin1String("subject=") + subject + QLatin1String("&body=") + encodedBody(letter);
}

std::optional<QUrl> url(const QString& email, const QString& letter, const QString& ccAddress)
{
    // Strict mode rejects malformed text, where the tolerant default would try to repair it.
    QUrl parsed(urlText(email, letter, ccAddress), QUrl::StrictMode);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed;
}

void open(const QString& email, const QString& letter, QWidget* parent)
{
    const QString cc = AppSettings::shared().invitationCcAddress();
    const std::optional<QUrl> mail = url(email, letter, cc);
    if (!mail) {
        console::line(QStringLiteral("❌ Invitation mail not opened: the addresses \"") + email +
                      QStringLiteral("\" and \"") + cc + QStringLiteral("\" do not form a valid mailto URL"));
        return;
    }
    // True means the desktop accepted the link, not that a mail was sent.
    if (QDesktopServices::openUrl(*mail))
        return;
    const QString reason = openFailureReason();
    console::line(QStringLiteral("❌ Invitation mail not opened: ") + reason);
    QMessageBox* alert = makeAlert(parent, QMessageBox::Warning,
                                   QStringLiteral("No se pudo abrir el programa de correo"), reason);
    alert->setObjectName(QStringLiteral("mailOpenFailure"));
    QPushButton* copy = alert->addButton(QStringLiteral("Copiar carta y dirección"), QMessageBox::AcceptRole);
    copy->setObjectName(QStringLiteral("copyDraft"));
    alert->addButton(QStringLiteral("Cerrar"), QMessageBox::RejectRole);
    alert->setDefaultButton(copy);
    const QString draft = clipboardText(email, letter, cc);
    // The draft is captured by value because alert->open() returns at once and the click comes
    // after this function has ended.
    QObject::connect(copy, &QPushButton::clicked, alert,
                     [draft] { QGuiApplication::clipboard()->setText(draft); });
    alert->open();
}

// Tells two cases apart by searching the PATH; the second is inferred, not checked.
QString openFailureReason()
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty())
        return QStringLiteral("No está instalado xdg-open (paquete xdg-utils), que entrega el borrador al "
                              "programa de correo del escritorio.");
    return QStringLiteral("El escritorio no tiene un programa de correo predeterminado para los enlaces "
                          "mailto:. Elija uno en la configuración del escritorio.");
}

QString clipboardText(const QString& email, const QString& letter, const QString& ccAddress)
{
    QString text = QStringLiteral("Para: ") + email + QLatin1Char('\n');
    if (!ccAddress.isEmpty())
        text += QStringLiteral("CC: ") + ccAddress + QLatin1Char('\n');
    text += QStringLiteral("Asunto: Invitación a entrevista a Norcasa\n\n");
    // The same line breaks as the draft's body.
    return text + QString(letter).replace(QLatin1String("\\n"), QLatin1String("\n"));
}

} // namespace invitationmail
