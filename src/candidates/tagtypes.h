#pragma once

#include <QStringView>

// The candidate pane's tabs and sub-tabs. Each case's text value is its own name.
enum class mainTagTypes
{
    pdf,
    text,
    extraer,
    correo
};
enum class extractTagTypes
{
    prompt,
    json
};
enum class correoTagTypes
{
    prompt,
    json
};

QStringView tagTypeName(mainTagTypes value);
QStringView tagTypeName(extractTagTypes value);
QStringView tagTypeName(correoTagTypes value);
