/*
 * Reads a model's JSON answer in two passes and keeps the findings in the object's public fields.
 * The constructor first derives the gender from the letter's greeting, then walks the parsed
 * entries by their known Spanish names. If a field is still missing, a second walk tests the
 * entries with other names as summary or e-mail. The local helpers turn a value into text or a
 * list of texts.
 */
#include "extractedinforepresentation.h"

#include "common/console.h"
#include "dynamicjsonvalue.h"
#include "textcase.h"
#include "userperceivedcharacters.h"

namespace {

QString textOf(const DynamicJsonValue& value)
{
    // A known member without readable text becomes "unknown", so isComplete() counts it as found.
    return value.text().value_or(QStringLiteral("unknown"));
}

QStringList elementTexts(const DynamicJsonValue& value)
{
    QStringList texts;
    for (const auto& [index, element] : value.entries())
        texts.append(textOf(element));
    return texts;
}

bool isNonEmptyArray(const DynamicJsonValue& value)
{
    const std::optional<QJsonArray> array = value.array();
    return array && !array->isEmpty();
}

bool isFirstPassKey(const QString& key)
{
    static const QStringList keys{
        QStringLiteral("nombre"),
        QStringLiteral("profesion"),
        QStringLiteral("email"),
        QStringLiteral("resumen"),
        QStringLiteral("habilidades_personales"),
        QStringLiteral("habilidades_tecnicas"),
        QStringLiteral("idiomas"),
    };
    return keys.contains(key);
}

} // namespace

ExtractedInfoRepresentation::ExtractedInfoRepresentation(const QString& jsonText,
                                                         const QString& invitationLetter)
{
    // "Estimado/a" also starts with "Estimado", so it is ruled out first and leaves the gender
    // unset. "Estimada Sra" gives Femenino, and so does an empty letter.
    if (!invitationLetter.startsWith(u"Estimado/a"))
        gender = invitationLetter.startsWith(u"Estimado") ? QStringLiteral("Masculino")
                                                          : QStringLiteral("Femenino");
    invitationMail = invitationLetter;

    const std::optional<DynamicJsonValue> parsed = DynamicJsonValue::parse(jsonText);
    if (!parsed) {
        console::line(QStringLiteral("*** Illegal JSON string\n"));
        console::line(QStringLiteral("JSON = ") + jsonText);
        // After a failed parse the gender, the letter and the default language entry are still
        // set.
        return;
    }
    const auto entries = parsed->entries();

    for (const auto& [key, value] : entries) {
        if (key == u"nombre") {
            name = capitalized(textOf(value));
        } else if (key == u"profesion") {
            profession = textOf(value);
        } else if (key == u"email" || key == u"correo" || key == u"correo_electronico") {
            email = textOf(value).toLower();
        } else if (key == u"resumen") {
            summarizedText = textOf(value);
        } else if (key == u"habilidades_personales") {
            if (isNonEmptyArray(value))
                softSkills += elementTexts(value);
        } else if (key == u"habilidades_tecnicas") {
            if (isNonEmptyArray(value))
                techSkills += elementTexts(value);
        } else if (key == u"idiomas") {
            if (!isNonEmptyArray(value))
                continue;
            for (const QString& language : elementTexts(value)) {
                // The list already starts with "Español", so a second one in whatever letter case
                // is dropped.
                if (language.toUpper() != u"ESPAÑOL")
                    languages.append(capitalized(language));
            }
        }
    }
    if (isComplete())
        return;

    // Models that invent their own member names still tend to give the address and a
    // summary somewhere: an "@" in a short value, or any long value.
    for (const auto& [key, value] : entries) {
        if (isFirstPassKey(key))
            continue;
        const QString text = textOf(value);
        if (text.startsWith(u'['))
            continue;
        // The summary test comes first: while no summary is known, a text of 81 characters or more
        // becomes the summary even if it contains "@". One of 80 can only be taken as the e-mail.
        const bool looksLikeSummary = !summarizedText && userPerceivedCharacters(text).size() >= 81;
        if (looksLikeSummary)
            summarizedText = value.stringValue();
        else if (!email && text.contains(u'@'))
            email = text.toLower();
    }
}

bool ExtractedInfoRepresentation::isComplete() const
{
    return name && profession && email && summarizedText && !softSkills.isEmpty() && !techSkills.isEmpty() &&
           !languages.isEmpty();
}
