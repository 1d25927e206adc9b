#pragma once

#include <optional>
#include <QString>
#include <QUrl>

class QWidget;

// The interview invitation as a draft in the user's mail program: a mailto URL to the
// candidate, in copy to the recruiting address, with a fixed subject and the letter
// written at intake as the body.
//
// The letter comes from a language model reading an outside résumé and the addresses
// from stored data, so neither may add query keys of its own: "&" and "=" are encoded
// in the body, and "%", "?", "&" and "#" in the two addresses. The URL has the keys
// cc, subject and body, in this order; cc only when a copy address is set (an empty
// cc= makes some mail programs add a blank copy recipient).
namespace invitationmail {

// "Invitación a entrevista a Norcasa", already encoded.
inline constexpr QLatin1String subject{"Invitaci%C3%B3n%20a%20entrevista%20a%20Norcasa"};

// The letter's UTF-8 bytes percent-encoded (upper-case digits) except letters,
// digits and ! $ ' ( ) * + , - . : ; [ ] _ ~; then each encoded backslash followed
// by a small n ("%5Cn") becomes a line feed ("%0A").
QString encodedBody(const QString& letter);

// The address with exactly "%", "?", "&" and "#" encoded; everything else as stored,
// so "+" and "." reach the mail program unchanged.
QString encodedAddress(const QString& address);

// "mailto:" recipient "?cc=" copy "&subject=" subject "&body=" body; with no copy
// address "mailto:" recipient "?subject=" subject "&body=" body.
QString urlText(const QString& email, const QString& letter, const QString& ccAddress);

// The URL when the text parses strictly as one (an address holding a space does not).
std::optional<QUrl> url(const QString& email, const QString& letter, const QString& ccAddress);

// Why the desktop could not open a mailto URL, in the words of the alert.
QString openFailureReason();

// The draft as plain text for the clipboard, for writing the mail by hand: the
// addresses, the subject and the letter with its line breaks.
QString clipboardText(const QString& email, const QString& letter, const QString& ccAddress);

// Opens the draft for a candidate with the copy address of the settings. A URL that
// does not parse opens nothing; a console line says why. When the desktop cannot open
// it (no mail program, no xdg-open), an alert over `parent` says so and offers to
// copy the letter and the address.
void open(const QString& email, const QString& letter, QWidget* parent = nullptr);

} // namespace invitationmail
