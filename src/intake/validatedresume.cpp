/*
 * Checks the intake state before it is stored and turns it into record fields. The name and e-mail
 * helpers are separate functions so that a lookup can use the same form of a value as the stored
 * record.
 */
#include "validatedresume.h"

#include "intake/rules/textcase.h"
#include "intakestate.h"

std::optional<RequiredText> firstBlankRequiredText(const IntakeState& state)
{
    // The row order decides the answer when several texts are blank: with profession and email
    // both empty, profession is returned.
    const std::pair<RequiredText, const QString&> texts[] = {
        {RequiredText::name, state.name()},
        {RequiredText::profession, state.profession()},
        {RequiredText::email, state.email()},
        {RequiredText::summarizedText, state.summarizedText()},
        {RequiredText::invitationMail, state.invitationMail()},
    };
    for (const auto& [which, text] : texts) {
        // trimmed() takes every Unicode space and line break off both ends.
        if (text.trimmed().isEmpty())
            return which;
    }
    return std::nullopt;
}

QString validatedName(const QString& name)
{
    return capitalized(name.trimmed());
}

QString validatedEmail(const QString& email)
{
    return email.trimmed().toLower();
}

DBRecordRepresentation::Fields validatedRecordFields(const IntakeState& state)
{
    DBRecordRepresentation::Fields fields;
    fields.name = validatedName(state.name());
    fields.profession = state.profession();
    fields.email = validatedEmail(state.email());
    fields.summarizedText = state.summarizedText();
    fields.invitationMail = state.invitationMail();
    fields.jsonCVData.gender = state.gender();
    fields.jsonCVData.softSkills = state.softSkillsTokens() + state.softSkillsTokens2();
    fields.jsonCVData.techSkills = state.techSkillsTokens() + state.techSkillsTokens2();
    fields.jsonCVData.languages = state.languageTokens() + state.languageTokens2();
    // Without PDF bytes the file field is left as it was default-constructed, so an absent file is
    // not stored as an empty one.
    if (!state.pdfBytes().isEmpty())
        fields.file = state.pdfBytes();
    return fields;
}
