#pragma once

#include "jsondecodeerror.h"

#include <memory>
#include <optional>
#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QStringList>
#include <tl/expected.hpp>

template <class T> using JsonResult = tl::expected<T, JsonDecodeError>;

// Typed reading of a decoded JSON body. Readers handed out for members and elements
// share one error slot with the reader they came from: the first failure is kept,
// every later read returns an empty value, and the caller checks once at the end:
//
//     JsonReader r = JsonReader::parse(body);
//     Row row{r.string(u"name"), r.optionalString(u"invitationMail")};
//     if (!r.ok()) return tl::unexpected(*r.error());
class JsonReader
{
public:
    // A body that is not a JSON object or array is corrupt data.
    static JsonReader parse(const QByteArray& body);
    explicit JsonReader(const QJsonValue& value);
    // A value that sits at `codingPath` in a larger reply read piece by piece.
    JsonReader(const QJsonValue& value, const QString& codingPath);

    bool ok() const { return !m_error->has_value(); }
    const std::optional<JsonDecodeError>& error() const { return *m_error; }

    // Wraps a value built from this reader, or its first error.
    template <class T> JsonResult<T> result(T value) const
    {
        if (!ok())
            return tl::unexpected(**m_error);
        return value;
    }

    // The reader's own value, checked for its type. Null is valueNotFound.
    QString toString() const;
    double toDouble() const;
    float toFloat() const;
    bool toBool() const;
    QJsonObject toObject() const;
    QJsonArray toArray() const;
    QStringList toStringList() const;
    QByteArray toByteList() const; // a list of numbers 0 to 255
    const QJsonValue& value() const { return m_value; }
    const QString& codingPath() const { return m_path; }

    // A required member of this object; missing is keyNotFound.
    JsonReader member(QStringView key) const;
    // True when the member exists and is not null.
    bool has(QStringView key) const;

    qsizetype size() const; // of this array
    JsonReader at(qsizetype index) const;

    template <class F> auto map(F&& each) const -> QList<decltype(each(std::declval<const JsonReader&>()))>
    {
        QList<decltype(each(std::declval<const JsonReader&>()))> out;
        const qsizetype n = size();
        out.reserve(n);
        for (qsizetype i = 0; i < n && ok(); ++i)
            out.append(each(at(i)));
        return out;
    }

    // Members read directly: a coding path is only made when the read fails, which
    // keeps large replies cheap to decode.
    QString string(QStringView key) const;
    double number(QStringView key) const { return member(key).toDouble(); }
    bool boolean(QStringView key) const { return member(key).toBool(); }
    QStringList stringList(QStringView key) const;
    // Absent or null gives none; another type is still a mismatch.
    std::optional<QString> optionalString(QStringView key) const;
    std::optional<double> optionalNumber(QStringView key) const;
    std::optional<QByteArray> optionalByteList(QStringView key) const;

    // The same value and coding path with an error slot of its own, for reading parts
    // of one reply on several threads.
    JsonReader detached() const;

    // Records a failure found by the caller (a value outside its range, say).
    void fail(JsonDecodeError error) const;
    void failCorrupted(const QString& context) const;

private:
    JsonReader(const QJsonValue& value, QString path, std::shared_ptr<std::optional<JsonDecodeError>> error);

    bool expect(QJsonValue::Type type, const QString& typeName) const;
    // The member's value when this is an object that has it; undefined otherwise.
    QJsonValue find(QStringView key) const;

    QJsonValue m_value;
    QString m_path;
    std::shared_ptr<std::optional<JsonDecodeError>> m_error;
};
