/*
 * Joins the non-blank parts in a fixed order, so equal inputs give equal text; RecordDatabase::put
 * compares two such texts to decide whether a stored vector may be kept.
 */
#include "embeddingtext.h"

#include "common/jsonreader.h"
#include "records/jsoncvdata.h"

#include <QStringList>

QString embeddingText(const QString& profession, const QString& summarizedText, const QString& jsonCVData)
{
    const JsonReader reader = JsonReader::parse(jsonCVData.toUtf8());
    const JSONCVData cv = JSONCVData::read(reader);
    QStringList lines;
    auto add = [&lines](QStringView label, const QString& value) {
        // An empty list joins to an empty string, so its label goes too.
        if (!value.trimmed().isEmpty())
            lines.append(label.toString() + value.trimmed());
    };
    add(u"Profesión: ", profession);
    add(u"Resumen: ", summarizedText);
    add(u"Habilidades técnicas: ", cv.techSkills.join(QLatin1String(", ")));
    add(u"Habilidades blandas: ", cv.softSkills.join(QLatin1String(", ")));
    add(u"Idiomas: ", cv.languages.join(QLatin1String(", ")));
    return lines.join(QLatin1Char('\n'));
}
