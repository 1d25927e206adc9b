/*
 * Formats a byte count by dividing its magnitude by 1000 until the rounded value fits a unit, then
 * prints it in the C locale with the sign put back in front.
 */
#include "filesize.h"

#include <array>
#include <cmath>
#include <QLocale>
#include <QStringView>

namespace {

struct Unit
{
    QStringView symbol;
    int decimals;
};

// Each unit is 1000 times the one before, and the list starts at KB because formatFileSize()
// divides once before its first test.
constexpr std::array<Unit, 6> units{{
    {u"KB", 0},
    {u"MB", 1},
    {u"GB", 2},
    {u"TB", 2},
    {u"PB", 2},
    {u"EB", 2},
}};

QString number(double value, int decimals)
{
    QString text = QLocale::c().toString(value, 'f', decimals);
    // Only a text with a decimal point is trimmed, or "100" would lose its zeros; "4.50" becomes
    // "4.5" and "2.00" becomes "2".
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text;
}

double roundedTo(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

} // namespace

QString formatFileSize(qint64 bytes)
{
    const QString sign = bytes < 0 ? QStringLiteral("-") : QString();
    // As unsigned so that the smallest qint64 has a magnitude too.
    const quint64 magnitude = bytes < 0 ? quint64(0) - quint64(bytes) : quint64(bytes);
    if (magnitude < 1000)
        return sign + QString::number(magnitude) +
               (magnitude == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));

    double value = double(magnitude);
    // For example, 999500 bytes give 999.5, which rounds to 1000 without decimals, so the loop
    // goes on to 0.9995 and prints "1 MB". The last unit takes whatever is left, so the loop
    // cannot run out.
    for (const Unit& unit : units) {
        value /= 1000.0;
        // A value that rounds up to 1000 is written in the next unit ("1 MB", not "1000 KB").
        if (roundedTo(value, unit.decimals) < 1000.0 || unit.symbol == units.back().symbol)
            return sign + number(value, unit.decimals) + QLatin1Char(' ') + unit.symbol;
    }
    Q_UNREACHABLE();
}
