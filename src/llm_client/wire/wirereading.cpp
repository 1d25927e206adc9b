/*
 * Reads optional integers, string lists and number lists out of a JsonReader. Failures are
 * recorded in the reader, so nullopt can mean an absent key or a failed reading, and callers tell
 * them apart by the reader's state.
 */
#include "wirereading.h"

#include <cmath>

namespace wire {

std::optional<qint64> optionalInt64(const JsonReader& object, QStringView key)
{
    object.toObject();
    if (!object.ok() || !object.has(key))
        return std::nullopt;
    const JsonReader member = object.member(key);
    const double number = member.toDouble();
    if (!member.ok())
        return std::nullopt;
    // The double exposes a fallback zero: 1.5 gives whole 0 but number 1.5 and is refused, while a
    // real 0 gives zero in both and passes.
    const qint64 whole = member.value().toInteger(0);
    // toInteger gives the default for a fraction or for a value past 64 bits.
    if (whole == 0 && number != 0) {
        member.fail({JsonDecodeError::Kind::typeMismatch,
                     {},
                     QStringLiteral("Int64"),
                     QStringLiteral("Parsed JSON number <") + QString::number(number) +
                         QStringLiteral("> does not fit in Int64."),
                     member.codingPath()});
        return std::nullopt;
    }
    return whole;
}

std::optional<QStringList> optionalStringList(const JsonReader& object, QStringView key)
{
    object.toObject();
    if (!object.ok() || !object.has(key))
        return std::nullopt;
    QStringList list = object.member(key).toStringList();
    // A failure while reading the member shows on the parent reader too, and the list is then
    // dropped.
    return object.ok() ? std::optional<QStringList>(std::move(list)) : std::nullopt;
}

QList<double> doubleList(const JsonReader& array)
{
    return array.map([](const JsonReader& item) { return item.toDouble(); });
}

} // namespace wire
