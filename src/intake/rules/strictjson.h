#pragma once

#include <QJsonDocument>
#include <QString>
#include <tl/expected.hpp>

// Parses a model answer as standard JSON (RFC 8259) with an object or array at the top.
// QJsonDocument alone also takes raw control characters (line breaks, tabs) and unknown
// escapes inside strings, and numbers such as "1." or ".5", all of which standard JSON
// refuses; answers written that way go to the tolerant readers instead. The error is a
// readable description.
tl::expected<QJsonDocument, QString> parseStrictJson(const QString& text);
