/*
 * Finds the chosen model by exact, case-sensitive name and returns a copy that does not depend on
 * the list.
 */
#include "offeredmodel.h"

std::optional<OllamaModel> offeredModel(const QList<OllamaModel>& offered,
                                        const std::optional<QString>& selection)
{
    if (!selection)
        return std::nullopt;
    for (const OllamaModel& model : offered) {
        if (model.name == *selection)
            return model;
    }
    return std::nullopt;
}
