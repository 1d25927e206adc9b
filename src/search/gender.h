#pragma once

#include <QString>

// The gender a search asks for; `any` adds no condition.
enum class Gender
{
    male,
    female,
    any,
};

// The technologist the pane shows for the choice: man, woman, or the pair for any.
QString genderSymbol(Gender gender);
