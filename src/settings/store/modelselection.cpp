/*
 * Moves both optional names between the settings and a working copy; save() doesn't consult
 * canSave(), so an unset choice is passed on unset.
 */
#include "modelselection.h"

#include "appsettings.h"

ModelSelection ModelSelection::stored(const AppSettings& settings)
{
    return {settings.selectedEmbeddingModel(), settings.selectedLLMModel()};
}

bool ModelSelection::canSave() const
{
    return embeddingModel.has_value() && llmModel.has_value();
}

void ModelSelection::save(AppSettings& settings) const
{
    settings.setSelectedEmbeddingModel(embeddingModel);
    settings.setSelectedLLMModel(llmModel);
}
