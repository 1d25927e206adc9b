/*
 * Trims the text and then matches it against a pattern anchored at both ends, so a blank field
 * passes as an empty address while "a@b@c" and "a@b, c@d" are refused.
 */
#include "invitationccaddress.h"

#include <QRegularExpression>

tl::expected<QString, QString> invitationCcAddressToSave(const QString& text)
{
    const QString address = text.trimmed();
    if (address.isEmpty())
        return address;
    static const QRegularExpression oneAddress(QStringLiteral(R"(^[^\s@,;<>"]+@[^\s@,;<>"]+$)"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    if (!oneAddress.match(address).hasMatch())
        return tl::unexpected(invitationCcAddressError.toString());
    return address;
}
