#pragma once

#include <QString>

// Every word (a run between spaces, tabs or line breaks) gets its first character in
// upper case and the rest in lower case, by the Unicode case rules. Names, new soft
// skills and languages are written this way.
QString capitalized(const QString& text);
