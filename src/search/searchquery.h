#pragma once

#include "search/searchcriteria.h"

#include <optional>
#include <QList>
#include <QString>
#include <QStringList>

// The SQL texts of the two searches, in the dialect of the records service:
// `column::member` gives a member's JSON text, JSON_ARRAY_CONTAINS_STRING tests an
// array for an exact string, dot_product and JSON_ARRAY_PACK compare vectors.

// A SQL string literal holding `value`, every single quotation mark doubled.
QString sqlStringLiteral(const QString& value);

// One boolean expression per criterion: the gender first, then each technical skill,
// soft skill and language in the order held. Tokens go in as they are.
QStringList conditionList(const SearchCriteria& criteria);

// " a AND b AND c": every condition behind one space, joined by AND; empty for none.
QString conditionText(const QStringList& conditions);

// Every stored résumé meeting the conditions, each with score 100, in the service's
// order.
QString structuredQueryText(const QStringList& conditions);

// The five résumés meeting the conditions whose stored vectors lie closest to
// `vector`, best first, scored from 0 to 100. None when the vector holds a number
// SQL cannot spell (NaN or an infinity).
std::optional<QString> semanticQueryText(const QList<double>& vector, const QStringList& conditions);
