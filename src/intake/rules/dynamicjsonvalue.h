#pragma once

#include <optional>
#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <utility>

// A JSON value read without a fixed shape, for the answers whose member names and
// types the model chooses.
class DynamicJsonValue
{
public:
    explicit DynamicJsonValue(QJsonValue value);

    // Fails on invalid JSON and on a top level that is neither an object nor an array.
    static std::optional<DynamicJsonValue> parse(const QString& text);

    // An object's members, or an array's elements keyed "0", "1", ...; nothing otherwise.
    QList<std::pair<QString, DynamicJsonValue>> entries() const;
    std::optional<DynamicJsonValue> member(const QString& key) const;
    QJsonValue::Type type() const { return m_value.type(); }
    std::optional<QJsonArray> array() const;

    // A string unchanged, a number or boolean as its JSON text, null as "null", an array
    // or object pretty-printed; none (with a console line) when the value cannot be written.
    std::optional<QString> text() const;
    // A string unchanged, a number as its text, a boolean as "true"/"false", else empty.
    QString stringValue() const;

    const QJsonValue& value() const { return m_value; }

private:
    QJsonValue m_value;
};
