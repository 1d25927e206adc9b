/*
 * Turns search criteria into SQL text. conditionList() makes the expressions, conditionText()
 * joins them, and both query builders append the result through whereClause() to the same column
 * list, so their replies have the same columns and differ in how the score, row order and limit
 * come about.
 */
#include "searchquery.h"

#include "search/vectortext.h"

namespace {

// The columns both searches select, each followed by its comma.
constexpr QLatin1String selectList{"select name,profession,email,summarizedText,invitationMail,jsonCVData,"};

void appendContainment(QStringList& conditions, QLatin1String path, const QStringList& tokens)
{
    // Each token becomes its own condition, and conditions are joined by AND, so a résumé must
    // hold all of them. An empty list adds nothing.
    for (const QString& token : tokens)
        conditions.append(QLatin1String("JSON_ARRAY_CONTAINS_STRING(") + path + QLatin1Char(',') +
                          sqlStringLiteral(token) + QLatin1Char(')'));
}

QString whereClause(const QStringList& conditions)
{
    if (conditions.isEmpty())
        return {};
    // No space after the keyword, because conditionText() starts with one.
    return QLatin1String(" where") + conditionText(conditions);
}

} // namespace

QString sqlStringLiteral(const QString& value)
{
    QString doubled = value;
    // Doubling comes before the outer marks are added, or those would be doubled too: O'Brien
    // becomes 'O''Brien'.
    doubled.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + doubled + QLatin1Char('\'');
}

QStringList conditionList(const SearchCriteria& criteria)
{
    QStringList conditions;
    // The path gives the stored value's JSON text, so the literal holds the quotes too.
    switch (criteria.genderRequired) {
    case Gender::female:
        conditions.append(QStringLiteral("jsonCVData::gender = '\"Femenino\"'"));
        break;
    case Gender::male:
        conditions.append(QStringLiteral("jsonCVData::gender = '\"Masculino\"'"));
        break;
    case Gender::any:
        break;
    }
    appendContainment(conditions, QLatin1String("jsonCVData::techSkills"), criteria.techSkillsRequiredTokens);
    appendContainment(conditions, QLatin1String("jsonCVData::softSkills"), criteria.softSkillsRequiredTokens);
    appendContainment(conditions, QLatin1String("jsonCVData::languages"), criteria.languagesRequiredTokens);
    return conditions;
}

QString conditionText(const QStringList& conditions)
{
    if (conditions.isEmpty())
        return {};
    return QLatin1Char(' ') + conditions.join(QLatin1String(" AND "));
}

QString structuredQueryText(const QStringList& conditions)
{
    return selectList + QLatin1String("100.0 as score from curriculums") + whereClause(conditions);
}

std::optional<QString> semanticQueryText(const QList<double>& vector, const QStringList& conditions)
{
    // A dot product of 0.5 scores (0.5 + 1) * 50 = 75; 1.2 would give 110 and is cut to 100.
    const std::optional<QString> numbers = vectorText(vector);
    if (!numbers)
        return std::nullopt;
    // A dot product of 1 scores 100, 0 scores 50, -1 or less scores 0.
    return selectList + QLatin1String("GREATEST(0, LEAST(100, (dot_product(vector, JSON_ARRAY_PACK('[") +
           *numbers + QLatin1String("]')) + 1) * 50)) AS score from curriculums") + whereClause(conditions) +
           QLatin1String(" ORDER BY score DESC LIMIT 5");
}
