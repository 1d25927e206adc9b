/*
 * Maps each enum value to a view of a string literal, so the returned views stay valid for the
 * whole run.
 */
#include "tagtypes.h"

QStringView tagTypeName(mainTagTypes value)
{
    switch (value) {
    case mainTagTypes::pdf:
        return u"pdf";
    case mainTagTypes::text:
        return u"text";
    case mainTagTypes::extraer:
        return u"extraer";
    case mainTagTypes::correo:
        return u"correo";
    }
    // Reached only by a value cast from outside the enumerators.
    return {};
}

QStringView tagTypeName(extractTagTypes value)
{
    return value == extractTagTypes::prompt ? QStringView(u"prompt") : QStringView(u"json");
}

QStringView tagTypeName(correoTagTypes value)
{
    return value == correoTagTypes::prompt ? QStringView(u"prompt") : QStringView(u"json");
}
