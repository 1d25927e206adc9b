#pragma once

#include <optional>
#include <QList>
#include <QString>

// How the semantic search spells its query vector in SQL.

// The shortest digits that read back as the same double: "0.0" and "1.0" for whole
// numbers, exponent form below 0.0001 in magnitude ("2.5e-05", "-1e-06"), plain
// positional form otherwise ("-0.03125", "0.0001"). None for NaN and infinities.
std::optional<QString> vectorNumberText(double value);

// The numbers joined by single commas; none when any of them has no spelling.
std::optional<QString> vectorText(const QList<double>& vector);
