#pragma once

#include "llm_client/wire/ollamamodel.h"

#include <optional>
#include <QList>
#include <QString>
#include <QStringView>

// One entry of a model picker. The first entry of every picker names no model.
struct ModelPickerEntry
{
    static constexpr QStringView noModelTitle = u"Select a model...";

    std::optional<QString> name; // none: the "Select a model..." entry
    QString title;
    // "(4.68 GB)" when the model's size is known, shown after the title in small type.
    std::optional<QString> sizeText;

    friend bool operator==(const ModelPickerEntry&, const ModelPickerEntry&) = default;
};

// The entries for `models` (kept in their order) after the "Select a model..." entry.
QList<ModelPickerEntry> modelPickerEntries(const QList<OllamaModel>& models);

// The entry that shows `selection`: 0 for none, -1 for a name no entry offers.
qsizetype modelPickerIndex(const QList<ModelPickerEntry>& entries, const std::optional<QString>& selection);
