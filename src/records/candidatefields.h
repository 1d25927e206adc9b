#pragma once

#include "common/jsonreader.h"
#include "records/jsoncvdata.h"

#include <optional>
#include <QJsonObject>
#include <QString>

// The six candidate fields that the insert body, the list rows and the search rows
// all carry under the same keys. The forms differ only in how two of them travel:
// the invitation may be optional, and the CV data is a JSON text in the insert
// body and an object elsewhere; the overloads below follow the member's type.
namespace candidatefields {

inline void insert(QJsonObject& o, const QString& key, const QString& text)
{
    o.insert(key, text);
}

// An absent text adds no key.
inline void insert(QJsonObject& o, const QString& key, const std::optional<QString>& text)
{
    if (text)
        o.insert(key, *text);
}

inline void insert(QJsonObject& o, const QString& key, const JSONCVData& cv)
{
    o.insert(key, cv.toJson());
}

inline void read(const JsonReader& reader, QStringView key, QString& out)
{
    out = reader.string(key);
}

inline void read(const JsonReader& reader, QStringView key, std::optional<QString>& out)
{
    out = reader.optionalString(key);
}

inline void read(const JsonReader& reader, QStringView key, JSONCVData& out)
{
    out = JSONCVData::read(reader.member(key));
}

template <class Form> void write(QJsonObject& o, const Form& form)
{
    insert(o, QStringLiteral("name"), form.name);
    insert(o, QStringLiteral("profession"), form.profession);
    insert(o, QStringLiteral("email"), form.email);
    insert(o, QStringLiteral("summarizedText"), form.summarizedText);
    insert(o, QStringLiteral("invitationMail"), form.invitationMail);
    insert(o, QStringLiteral("jsonCVData"), form.jsonCVData);
}

// Reads the fields in this order, so a reply that lacks several reports the first.
template <class Form> void read(const JsonReader& reader, Form& form)
{
    read(reader, u"name", form.name);
    read(reader, u"profession", form.profession);
    read(reader, u"email", form.email);
    read(reader, u"summarizedText", form.summarizedText);
    read(reader, u"invitationMail", form.invitationMail);
    read(reader, u"jsonCVData", form.jsonCVData);
}

} // namespace candidatefields
