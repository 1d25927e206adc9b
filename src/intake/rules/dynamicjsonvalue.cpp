/*
 * Wraps one JSON value and lets callers walk it without knowing its shape. parse() makes the root
 * from text, entries() and member() hand out further wrappers for the nested values, and text() or
 * stringValue() turns a value into a string. Lookups on a value of the wrong kind give an empty
 * result, not an error.
 */
#include "dynamicjsonvalue.h"

#include "common/console.h"
#include "strictjson.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The number as the JSON writer spells it.
QString numberText(const QJsonValue& value)
{
    // QJsonDocument takes only an array or object at its root, so the number is wrapped in an
    // array and the brackets are cut off: 2.5 becomes "[2.5]", five bytes, and the middle three
    // are kept.
    const QByteArray json = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

QString prettyText(const QJsonDocument& document)
{
    // The indented form ends with a line break, which is dropped so that the text can be placed
    // inside other text.
    QByteArray json = document.toJson(QJsonDocument::Indented);
    if (json.endsWith('\n'))
        json.chop(1);
    return QString::fromUtf8(json);
}

} // namespace

DynamicJsonValue::DynamicJsonValue(QJsonValue value)
    : m_value(std::move(value))
{}

std::optional<DynamicJsonValue> DynamicJsonValue::parse(const QString& text)
{
    const auto document = parseStrictJson(text);
    if (!document)
        return std::nullopt;
    return DynamicJsonValue(document->isObject() ? QJsonValue(document->object())
                                                 : QJsonValue(document->array()));
}

QList<std::pair<QString, DynamicJsonValue>> DynamicJsonValue::entries() const
{
    QList<std::pair<QString, DynamicJsonValue>> out;
    if (m_value.isObject()) {
        // Held in a local so that both iterators come from the same object. QJsonObject keeps its
        // keys sorted, so members come out in key order, not in the order of the parsed text.
        const QJsonObject object = m_value.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            out.append({it.key(), DynamicJsonValue(it.value())});
    } else if (m_value.isArray()) {
        const QJsonArray array = m_value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i)
            out.append({QString::number(i), DynamicJsonValue(array.at(i))});
    }
    return out;
}

std::optional<DynamicJsonValue> DynamicJsonValue::member(const QString& key) const
{
    if (!m_value.isObject())
        return std::nullopt;
    const QJsonObject object = m_value.toObject();
    const auto it = object.constFind(key);
    // Only an absent key gives nullopt; a key whose value is null gives a wrapper of type Null.
    if (it == object.constEnd())
        return std::nullopt;
    return DynamicJsonValue(it.value());
}

std::optional<QJsonArray> DynamicJsonValue::array() const
{
    if (!m_value.isArray())
        return std::nullopt;
    return m_value.toArray();
}

std::optional<QString> DynamicJsonValue::text() const
{
    // Undefined is the one type that leaves the switch and reaches the console line.
    switch (m_value.type()) {
    case QJsonValue::String:
        return m_value.toString();
    case QJsonValue::Double:
        return numberText(m_value);
    case QJsonValue::Bool:
        return m_value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Array:
        return prettyText(QJsonDocument(m_value.toArray()));
    case QJsonValue::Object:
        return prettyText(QJsonDocument(m_value.toObject()));
    case QJsonValue::Undefined:
        break;
    }
    console::line(QStringLiteral("JSON value cannot be written as text"));
    return std::nullopt;
}

QString DynamicJsonValue::stringValue() const
{
    switch (m_value.type()) {
    case QJsonValue::String:
        return m_value.toString();
    case QJsonValue::Double:
        return numberText(m_value);
    case QJsonValue::Bool:
        return m_value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // Null, arrays, objects and undefined all become an empty string without a console line, so
    // the result alone cannot tell them from an empty JSON string.
    default:
        return {};
    }
}
