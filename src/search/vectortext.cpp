#include "vectortext.h"

#include <charconv>
#include <cmath>

std::optional<QString> vectorNumberText(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    // Both formats give the shortest round-trip digits; scientific writes the exponent
    // with its sign and at least two digits, fixed writes every digit of a large one.
    const bool tiny = value != 0 && std::fabs(value) < 0.0001;
    char buffer[400];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value,
                                            tiny ? std::chars_format::scientific : std::chars_format::fixed);
    if (error != std::errc())
        return std::nullopt;
    QString text = QString::fromLatin1(buffer, end - buffer);
    if (!tiny && !text.contains(QLatin1Char('.')))
        text += QLatin1String(".0");
    return text;
}

std::optional<QString> vectorText(const QList<double>& vector)
{
    QString text;
    // Embeddings have hundreds of numbers of about 20 characters each.
    text.reserve(vector.size() * 22);
    for (qsizetype i = 0; i < vector.size(); ++i) {
        const std::optional<QString> number = vectorNumberText(vector[i]);
        if (!number)
            return std::nullopt;
        if (i > 0)
            text += QLatin1Char(',');
        text += *number;
    }
    return text;
}
