/*
 * Joins kind, context and coding path into one line, for example "keyNotFound: No value associated
 * with key "name". (coding path: response[3].name)".
 */
#include "jsondecodeerror.h"

QString JsonDecodeError::description() const
{
    QString kindName;
    switch (kind) {
    case Kind::keyNotFound:
        kindName = QStringLiteral("keyNotFound");
        break;
    case Kind::valueNotFound:
        kindName = QStringLiteral("valueNotFound");
        break;
    case Kind::typeMismatch:
        kindName = QStringLiteral("typeMismatch");
        break;
    case Kind::dataCorrupted:
        kindName = QStringLiteral("dataCorrupted");
        break;
    }
    QString text = kindName + QStringLiteral(": ") + context;
    // A failure at the root has an empty path and gets no suffix.
    if (!codingPath.isEmpty())
        text += QStringLiteral(" (coding path: ") + codingPath + QLatin1Char(')');
    return text;
}
