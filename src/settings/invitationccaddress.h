#pragma once

#include <QString>
#include <QStringView>
#include <tl/expected.hpp>

// The rule of the General pane for the address put in copy of every invitation.

inline constexpr QStringView invitationCcAddressError = u"Enter one e-mail address, or leave the field empty";

// The address to store for the field's text, trimmed, or the error text to show.
// Empty means no copy; otherwise exactly one address: one "@" with something on
// either side, and no white space, comma, semicolon, angle bracket or quotation
// mark, so that it cannot be read as a list of addresses or a display name.
tl::expected<QString, QString> invitationCcAddressToSave(const QString& text);
