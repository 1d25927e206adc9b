#pragma once

#include <optional>
#include <QString>

class AppSettings;

// The two model choices of the model pane: working copies of the stored ones that
// reach the store only when saved.
struct ModelSelection
{
    std::optional<QString> embeddingModel;
    std::optional<QString> llmModel;

    // The choices as stored now.
    static ModelSelection stored(const AppSettings& settings);

    // "Save Selection" is offered only when both roles hold a name.
    bool canSave() const;
    // Writes both names, the embedding model first; a name the server no longer lists
    // is written back as it is.
    void save(AppSettings& settings) const;

    friend bool operator==(const ModelSelection&, const ModelSelection&) = default;
};
