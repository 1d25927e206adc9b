#pragma once

#include <QString>

// The JSON text re-written for reading: two spaces of indentation per level, one member
// or item per line, one space after each colon. Members keep their order; strings
// are copied exactly as written. A text that is not valid JSON is returned unchanged.
QString prettyPrintedJSON(const QString& json);
