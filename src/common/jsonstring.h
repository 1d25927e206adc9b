#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Appends UTF-8 text as the inside of a JSON string (no quotes), escaped as Qt's compact
// JSON writer escapes it: '"', '\\' and the control characters, everything else copied.
// For text that is valid UTF-8; the replies written straight to bytes use it so that
// they stay the very bytes QJsonDocument would give.
void appendJsonStringContent(QByteArray& out, QByteArrayView utf8);
