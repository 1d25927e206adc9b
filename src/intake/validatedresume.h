#pragma once

#include "records/dbrecordrepresentation.h"

#include <optional>
#include <QString>

class IntakeState;

// The texts a stored résumé must have, in the order the sheet checks them.
enum class RequiredText
{
    name,
    profession,
    email,
    summarizedText,
    invitationMail,
};

// The first required text of the intake state that is empty once white space and line
// breaks are trimmed from its ends, or none when all are filled in.
std::optional<RequiredText> firstBlankRequiredText(const IntakeState& state);

// The name as stored: trimmed, then every word capitalised (inner spaces kept).
QString validatedName(const QString& name);
// The e-mail as stored, and as the records service keys the résumé: trimmed, lower case.
QString validatedEmail(const QString& email);

// The record the sheet stores from the intake state: the name and e-mail as above, the
// other texts exactly as entered, each token list with its in-catalogue tokens first
// (duplicates kept), and the dropped PDF's bytes (none when there are none).
DBRecordRepresentation::Fields validatedRecordFields(const IntakeState& state);
