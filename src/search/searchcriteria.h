#pragma once

#include "search/gender.h"

#include <QString>
#include <QStringList>

// What the recruiter asks for at the press of "Buscar".
struct SearchCriteria
{
    Gender genderRequired = Gender::any;
    QStringList techSkillsRequiredTokens;
    QStringList softSkillsRequiredTokens;
    QStringList languagesRequiredTokens;
    QString freeTextSearchString;

    // An empty free text (no characters at all) asks for the structured search; a
    // text of spaces is embedded like any other.
    bool isSemantic() const { return !freeTextSearchString.isEmpty(); }

    bool operator==(const SearchCriteria&) const = default;
};
