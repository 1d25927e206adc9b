/*
 * Maps a gender to its emoji; a value outside the enum also reaches the last return.
 */
#include "gender.h"

QString genderSymbol(Gender gender)
{
    switch (gender) {
    case Gender::male:
        return QStringLiteral("\U0001F468\u200D\U0001F4BB");
    case Gender::female:
        return QStringLiteral("\U0001F469\u200D\U0001F4BB");
    case Gender::any:
        break;
    }
    return QStringLiteral("\U0001F46B");
}
