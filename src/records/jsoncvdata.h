#pragma once

#include "common/jsonreader.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

// The structured part of a résumé: gender and the three skill lists.
struct JSONCVData
{
    QString gender;
    QStringList softSkills;
    QStringList techSkills;
    QStringList languages;

    // The one-line CV data JSON text stored with the résumé. Its exact bytes matter:
    // the service keeps it and the candidate pane shows it.
    QString description() const;

    QJsonObject toJson() const;
    static JSONCVData read(const JsonReader& reader);

    bool operator==(const JSONCVData&) const = default;
};

// A text as a JSON string literal: quotation mark, backslash and control characters
// escaped, everything else written as it is.
QString jsonStringLiteral(const QString& text);
