#pragma once

#include <QJsonDocument>
#include <QString>
#include <tl/expected.hpp>

// Parses a model answer as standard JSON with an object or array at the top. QJsonDocument
// alone also takes raw control characters (line breaks, tabs) inside strings, which
// standard JSON refuses; answers written that way go to the tolerant readers instead.
// The error is a readable description.
tl::expected<QJsonDocument, QString> parseStrictJson(const QString& text);
