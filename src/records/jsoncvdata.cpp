/*
 * Turns the CV data into two JSON forms and reads it back. description() assembles its text by
 * hand, which keeps the member order and spacing fixed where a QJsonObject would sort the members
 * by name; toJson() and read() go through the JSON types instead.
 */
#include "jsoncvdata.h"

#include <QJsonArray>

QString jsonStringLiteral(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\b':
            out += QLatin1String("\\b");
            break;
        case '\f':
            out += QLatin1String("\\f");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

namespace {

// An empty list gives "[]". Items are separated by a comma and a space, the members in
// description() by a comma alone.
QString listText(const QStringList& items)
{
    QString out = QStringLiteral("[");
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += QLatin1String(", ");
        out += jsonStringLiteral(items.at(i));
    }
    out += QLatin1Char(']');
    return out;
}

} // namespace

QString JSONCVData::description() const
{
    // Anything but the exact "Masculino" is written as Femenino; stored texts rely on it.
    QString out = gender == QLatin1String("Masculino") ? QStringLiteral("{\"gender\":\"Masculino\",")
                                                       : QStringLiteral("{\"gender\":\"Femenino\",");
    out += QLatin1String("\"softSkills\":") + listText(softSkills) + QLatin1Char(',');
    out += QLatin1String("\"techSkills\":") + listText(techSkills) + QLatin1Char(',');
    out += QLatin1String("\"languages\":") + listText(languages) + QLatin1Char('}');
    return out;
}

// Unlike description(), gender is written here as it is stored, whatever its value.
QJsonObject JSONCVData::toJson() const
{
    return QJsonObject{
        {QStringLiteral("gender"), gender},
        {QStringLiteral("softSkills"), QJsonArray::fromStringList(softSkills)},
        {QStringLiteral("techSkills"), QJsonArray::fromStringList(techSkills)},
        {QStringLiteral("languages"), QJsonArray::fromStringList(languages)},
    };
}

// The values are given in the order the fields are declared. The three lists have the same type,
// so swapping two of them would still compile.
JSONCVData JSONCVData::read(const JsonReader& reader)
{
    return JSONCVData{
        reader.string(u"gender"),
        reader.stringList(u"softSkills"),
        reader.stringList(u"techSkills"),
        reader.stringList(u"languages"),
    };
}
