/*
 * Parses with QJsonDocument, then scans the accepted text for raw control characters inside
 * strings, and returns the document only if both steps pass.
 */
#include "strictjson.h"

#include <QJsonParseError>

namespace {

// Only called on text QJsonDocument accepted, so every quote outside a string opens one.
bool hasRawControlCharacterInString(const QString& text)
{
    bool inString = false;
    bool escaped = false;
    for (const QChar c : text) {
        if (!inString) {
            inString = c == u'"';
        } else if (escaped) {
            // The character after a backslash is passed over, so an escaped quote does not end the
            // string and the second of two backslashes does not start a new escape.
            escaped = false;
        } else if (c == u'\\') {
            escaped = true;
        } else if (c == u'"') {
            inString = false;
        } else if (c.unicode() < 0x20) {
            return true;
        }
    }
    return false;
}

} // namespace

tl::expected<QJsonDocument, QString> parseStrictJson(const QString& text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || document.isNull())
        return tl::unexpected(error.errorString());
    if (hasRawControlCharacterInString(text))
        return tl::unexpected(QStringLiteral("unescaped control character in string"));
    return document;
}
