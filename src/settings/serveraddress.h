#pragma once

#include <QString>
#include <QStringView>
#include <tl/expected.hpp>

// The rules of the server pane for the address the recruiter types.

// The two texts of a rejected address.
inline constexpr QStringView serverAddressSchemeError = u"URL must start with http:// or https://";
inline constexpr QStringView serverAddressFormatError = u"Invalid URL format";

// `text` without the spaces and tabs at either end; line breaks stay.
QString trimSpacesAndTabs(const QString& text);

// Whether "Save" is enabled for the field's text: something beyond spaces and tabs.
bool canSaveServerAddress(const QString& urlText);

// The address to store for the field's text (trimmed), or the error text to show.
// An address passes only when the language-model client can address it.
tl::expected<QString, QString> serverAddressToSave(const QString& urlText);

// Whether the pane offers "Reset": the stored address is not the default one
// (exact, case-sensitive comparison).
bool offersServerAddressReset(const QString& storedURL);
