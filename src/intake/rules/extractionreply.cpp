#include "extractionreply.h"

#include "codefences.h"
#include "common/console.h"
#include "common/jsonreader.h"
#include "extractedinforepresentation.h"
#include "strictjson.h"

#include <QJsonObject>

namespace {

// Each member on its own: a member of the wrong type is left empty without
// spoiling the others.
QString stringMember(const QJsonObject& object, QStringView key)
{
    const JsonReader reader(object.value(key));
    const QString value = reader.toString();
    return reader.ok() ? value : QString();
}

QStringList stringListMember(const QJsonObject& object, QStringView key)
{
    const JsonReader reader(object.value(key));
    const QStringList value = reader.toStringList();
    return reader.ok() ? value : QStringList();
}

// The members the model is asked for. An object with none of them is no answer to the
// question as asked, but local models often write the same values under Spanish names.
bool hasAnEnglishMember(const QJsonObject& object)
{
    for (QStringView key :
         {u"name", u"profession", u"email", u"summarizedText", u"techSkills", u"softSkills", u"languages"}) {
        if (object.contains(key))
            return true;
    }
    return false;
}

ExtractedCandidateData fromFallback(const QString& json)
{
    const ExtractedInfoRepresentation info(json, QString());
    return {info.name.value_or(QString()),
            info.profession.value_or(QString()),
            info.email.value_or(QString()),
            info.summarizedText.value_or(QString()),
            info.techSkills,
            info.softSkills,
            info.languages};
}

} // namespace

ExtractedCandidateData parseExtractionReply(const QString& answer)
{
    const QString stripped = stripCodeFences(answer);
    if (parseStrictJson(answer))
        console::line(QStringLiteral("Data extraction response (valid JSON): ") + stripped);

    const auto document = parseStrictJson(stripped);
    if (!document) {
        console::line(QStringLiteral("Direct JSON parsing failed: ") + document.error());
    } else if (document->isObject() && hasAnEnglishMember(document->object())) {
        const QJsonObject object = document->object();
        return {stringMember(object, u"name"),           stringMember(object, u"profession"),
                stringMember(object, u"email"),          stringMember(object, u"summarizedText"),
                stringListMember(object, u"techSkills"), stringListMember(object, u"softSkills"),
                stringListMember(object, u"languages")};
    }

    console::line(QStringLiteral("Falling back to ExtractedInfoRepresentation parsing"));
    return fromFallback(stripped);
}
