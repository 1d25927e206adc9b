#pragma once

#include "common/jsonreader.h"

#include <optional>
#include <QList>

// Readings the Ollama replies need beyond the common reader.
namespace wire {

// An optional whole number that fits in 64 bits; a fraction is a type mismatch.
std::optional<qint64> optionalInt64(const JsonReader& object, QStringView key);
// An optional array of strings.
std::optional<QStringList> optionalStringList(const JsonReader& object, QStringView key);
// An array of numbers.
QList<double> doubleList(const JsonReader& array);

} // namespace wire
