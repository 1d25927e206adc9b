#pragma once

#include <QString>

// How long a text of a record read from the service may be. No name or profession
// comes near 64 KiB, and a summary or a letter not near 1 MiB; a longer one comes from
// a broken or hostile service and would only hold up every view that lays it out.
namespace boundedtext {

inline constexpr qsizetype maximumShortText = 64 * 1024;
inline constexpr qsizetype maximumLongText = 1024 * 1024;

// `text` cut to at most `maximum` UTF-16 units, never in the middle of a surrogate pair.
QString cut(QString text, qsizetype maximum);

} // namespace boundedtext
