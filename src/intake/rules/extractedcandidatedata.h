#pragma once

#include <QString>
#include <QStringList>

// The candidate's data as read from the model's extraction answer; whatever was not
// found is empty.
struct ExtractedCandidateData
{
    QString name;
    QString profession;
    QString email;
    QString summarizedText;
    QStringList techSkills;
    QStringList softSkills;
    QStringList languages;

    friend bool operator==(const ExtractedCandidateData&, const ExtractedCandidateData&) = default;
};
