/*
 * Builds the picker's entries, with the one naming no model at index 0, and finds a selection's
 * entry by comparing optional names. Two unset optionals are equal, so an unset selection finds
 * index 0; among equal names the first wins.
 */
#include "modelpickerentry.h"

#include "filesize.h"

QList<ModelPickerEntry> modelPickerEntries(const QList<OllamaModel>& models)
{
    QList<ModelPickerEntry> entries;
    entries.reserve(models.size() + 1);
    entries.append({std::nullopt, ModelPickerEntry::noModelTitle.toString(), std::nullopt});
    for (const OllamaModel& model : models) {
        std::optional<QString> size;
        // An unknown size leaves the text unset instead of showing zero bytes.
        if (model.size)
            size = QLatin1Char('(') + formatFileSize(*model.size) + QLatin1Char(')');
        entries.append({model.name, model.name, size});
    }
    return entries;
}

qsizetype modelPickerIndex(const QList<ModelPickerEntry>& entries, const std::optional<QString>& selection)
{
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries.at(i).name == selection)
            return i;
    }
    return -1;
}
