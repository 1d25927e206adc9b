/*
 * Parses a JSON body with Qt and walks it as a chain of small readers, each holding a value, the
 * path that led to it and a pointer to an error slot. Typed reads pass through expect(), which
 * refuses everything once the slot is filled. Direct member reads try the value first and go
 * through member() and at(), which build paths, when that fails. An empty result alone does not
 * tell failure from real data, so ok() must be asked before results are used.
 */
#include "jsonreader.h"

#include "jsonparseerrortext.h"

#include <cmath>
#include <QJsonDocument>
#include <QJsonParseError>

namespace {

QString foundName(QJsonValue::Type type)
{
    switch (type) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("a boolean");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::String:
        return QStringLiteral("a string");
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    case QJsonValue::Undefined:
        break;
    }
    // Outside the switch, so that a compiler can still warn about a type without a case.
    return QStringLiteral("nothing");
}

} // namespace

JsonReader JsonReader::parse(const QByteArray& body)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || doc.isNull()) {
        // The reader wraps null with its slot filled at once, so later reads on it stay empty and
        // the parse error remains the one reported. With parentheses instead of braces this line
        // would declare a function.
        JsonReader reader{QJsonValue()};
        reader.failCorrupted(QStringLiteral("The given data was not valid JSON (") +
                             jsonParseErrorText(parseError.error) + QStringLiteral(" at offset ") +
                             QString::number(parseError.offset) + QStringLiteral(")."));
        return reader;
    }
    // Past the check above the document holds an object or an array, so whatever is not an object
    // is an array.
    return JsonReader(doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array()));
}

JsonReader::JsonReader(const QJsonValue& value)
    : JsonReader(value, QString(), std::make_shared<std::optional<JsonDecodeError>>())
{}

JsonReader::JsonReader(const QJsonValue& value, const QString& codingPath)
    : JsonReader(value, codingPath, std::make_shared<std::optional<JsonDecodeError>>())
{}

// member() and at() pass their own slot here, so a failure deep in the tree shows in ok() on the
// root. The public constructors and detached() pass a fresh one.
JsonReader::JsonReader(const QJsonValue& value, QString path,
                       std::shared_ptr<std::optional<JsonDecodeError>> error)
    : m_value(value)
    , m_path(std::move(path))
    , m_error(std::move(error))
{}

JsonReader JsonReader::detached() const
{
    // The new slot starts empty even when this reader has failed, and its errors do not come back
    // here: whoever detaches must check the copy too.
    return JsonReader(m_value, m_path, std::make_shared<std::optional<JsonDecodeError>>());
}

void JsonReader::fail(JsonDecodeError error) const
{
    // No lock guards the slot, so readers that share it must stay on one thread. It is written
    // through the pointer, which is why const reads can record failures.
    if (!m_error->has_value())
        *m_error = std::move(error);
}

void JsonReader::failCorrupted(const QString& context) const
{
    fail({JsonDecodeError::Kind::dataCorrupted, {}, {}, context, m_path});
}

// Gatekeeper of the typed reads: true only when nothing has failed yet and the type matches.
// Reading a Double from the string "7" records typeMismatch, "Expected to decode Double but found
// a string instead."; from null it records valueNotFound.
bool JsonReader::expect(QJsonValue::Type type, const QString& typeName) const
{
    if (!ok())
        return false;
    if (m_value.type() == type)
        return true;
    if (m_value.isNull() || m_value.isUndefined()) {
        fail({JsonDecodeError::Kind::valueNotFound,
              {},
              typeName,
              QStringLiteral("Expected ") + typeName + QStringLiteral(" value but found null instead."),
              m_path});
    } else {
        fail({JsonDecodeError::Kind::typeMismatch,
              {},
              typeName,
              QStringLiteral("Expected to decode ") + typeName + QStringLiteral(" but found ") +
                  foundName(m_value.type()) + QStringLiteral(" instead."),
              m_path});
    }
    return false;
}

QString JsonReader::toString() const
{
    return expect(QJsonValue::String, QStringLiteral("String")) ? m_value.toString() : QString();
}

double JsonReader::toDouble() const
{
    return expect(QJsonValue::Double, QStringLiteral("Double")) ? m_value.toDouble() : 0.0;
}

float JsonReader::toFloat() const
{
    return expect(QJsonValue::Double, QStringLiteral("Float")) ? float(m_value.toDouble()) : 0.0f;
}

bool JsonReader::toBool() const
{
    return expect(QJsonValue::Bool, QStringLiteral("Bool")) ? m_value.toBool() : false;
}

QJsonObject JsonReader::toObject() const
{
    return expect(QJsonValue::Object, QStringLiteral("Dictionary")) ? m_value.toObject() : QJsonObject();
}

QJsonArray JsonReader::toArray() const
{
    return expect(QJsonValue::Array, QStringLiteral("Array")) ? m_value.toArray() : QJsonArray();
}

QStringList JsonReader::toStringList() const
{
    QStringList out;
    if (!expect(QJsonValue::Array, QStringLiteral("Array")))
        return out;
    const QJsonArray array = m_value.toArray();
    out.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonValue item = array.at(i);
        if (item.isString()) {
            out.append(item.toString());
            continue;
        }
        at(i).toString(); // records the failure with its path
        return {};
    }
    return out;
}

QByteArray JsonReader::toByteList() const
{
    QByteArray out;
    if (!expect(QJsonValue::Array, QStringLiteral("Array")))
        return out;
    const QJsonArray array = m_value.toArray();
    out.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonValue item = array.at(i);
        if (!item.isDouble()) {
            at(i).expect(QJsonValue::Double, QStringLiteral("UInt8"));
            return {};
        }
        const double number = item.toDouble();
        // 0 and 255 pass; -1, 256 and 1.5 are refused, so the cast below loses nothing.
        if (number < 0 || number > 255 || std::floor(number) != number) {
            at(i).failCorrupted(QStringLiteral("Parsed JSON number <") + QString::number(number) +
                                QStringLiteral("> does not fit in UInt8."));
            return {};
        }
        out.append(char(quint8(number)));
    }
    return out;
}

JsonReader JsonReader::member(QStringView key) const
{
    // Built before the checks because the null readers returned on failure carry it too. At the
    // root "rows" stays "rows"; below "rows[2]" the key "name" gives "rows[2].name".
    const QString path = m_path.isEmpty() ? key.toString() : m_path + QLatin1Char('.') + key;
    // A value that is not an object fails under this reader's own path; a missing key, below,
    // under the key's path.
    if (!expect(QJsonValue::Object, QStringLiteral("Dictionary")))
        return JsonReader(QJsonValue(), path, m_error);
    const QJsonObject object = m_value.toObject();
    const auto it = object.constFind(key);
    if (it == object.constEnd()) {
        fail({JsonDecodeError::Kind::keyNotFound,
              key.toString(),
              {},
              QStringLiteral("No value associated with key \"") + key + QStringLiteral("\"."),
              path});
        return JsonReader(QJsonValue(), path, m_error);
    }
    return JsonReader(it.value(), path, m_error);
}

QJsonValue JsonReader::find(QStringView key) const
{
    // Records nothing: an earlier failure, a non-object and an absent key all come back as
    // undefined, and callers turn to member() or expect() to report them.
    if (!ok() || !m_value.isObject())
        return QJsonValue(QJsonValue::Undefined);
    return m_value.toObject().value(key);
}

QString JsonReader::string(QStringView key) const
{
    const QJsonValue v = find(key);
    if (v.isString())
        return v.toString();
    member(key).toString(); // records the failure with its path
    return QString();
}

QStringList JsonReader::stringList(QStringView key) const
{
    const QJsonValue v = find(key);
    if (!v.isArray())
        return member(key).toStringList();
    const QJsonArray array = v.toArray();
    QStringList out;
    out.reserve(array.size());
    for (const QJsonValue item : array) {
        if (!item.isString())
            return member(key).toStringList(); // slow path names the failing element
        out.append(item.toString());
    }
    return out;
}

bool JsonReader::has(QStringView key) const
{
    // Does not ask ok() and records no failure, so the optional reads call expect() before it.
    if (!m_value.isObject())
        return false;
    const QJsonValue v = m_value.toObject().value(key);
    return !v.isUndefined() && !v.isNull();
}

qsizetype JsonReader::size() const
{
    return expect(QJsonValue::Array, QStringLiteral("Array")) ? m_value.toArray().size() : 0;
}

JsonReader JsonReader::at(qsizetype index) const
{
    const QString path = m_path + QLatin1Char('[') + QString::number(index) + QLatin1Char(']');
    // An index out of range records nothing by itself. The typed read that follows on the null
    // reader reports valueNotFound at, say, "rows[5]".
    if (!m_value.isArray() || index < 0 || index >= m_value.toArray().size())
        return JsonReader(QJsonValue(), path, m_error);
    return JsonReader(m_value.toArray().at(index), path, m_error);
}

std::optional<QString> JsonReader::optionalString(QStringView key) const
{
    if (const QJsonValue v = find(key); v.isString())
        return v.toString();
    // Reached without a string in hand. expect() comes first so that a non-object is an error,
    // while an absent or null member is simply none.
    if (!expect(QJsonValue::Object, QStringLiteral("Dictionary")) || !has(key))
        return std::nullopt;
    // Only a present value of another type gets this far, so this read records the mismatch and
    // the result is none.
    QString s = member(key).toString();
    return ok() ? std::optional<QString>(std::move(s)) : std::nullopt;
}

std::optional<double> JsonReader::optionalNumber(QStringView key) const
{
    if (!expect(QJsonValue::Object, QStringLiteral("Dictionary")) || !has(key))
        return std::nullopt;
    const double d = member(key).toDouble();
    // ok() was true before the read, so it tells a real 0 from a failed one.
    return ok() ? std::optional<double>(d) : std::nullopt;
}

std::optional<QByteArray> JsonReader::optionalByteList(QStringView key) const
{
    if (!expect(QJsonValue::Object, QStringLiteral("Dictionary")) || !has(key))
        return std::nullopt;
    QByteArray bytes = member(key).toByteList();
    // An empty array gives an engaged optional with no bytes, unlike an absent member.
    return ok() ? std::optional<QByteArray>(std::move(bytes)) : std::nullopt;
}
