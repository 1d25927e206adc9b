#pragma once

#include <QString>

// Models like to wrap JSON in a Markdown fence. Trims Unicode white space and line
// breaks, drops a leading "```json" (lower case only) or "```" and a trailing "```",
// and trims again.
QString stripCodeFences(const QString& text);
