#pragma once

#include "llm_client/wire/ollamamodel.h"

#include <optional>
#include <QList>
#include <QString>

// The model whose details are shown for `selection`: the first of `offered` with
// exactly that name, or none (no choice, or a name the picker does not offer).
std::optional<OllamaModel> offeredModel(const QList<OllamaModel>& offered,
                                        const std::optional<QString>& selection);
