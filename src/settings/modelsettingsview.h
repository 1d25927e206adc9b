#pragma once

#include "settings/store/modelselection.h"

#include <optional>
#include <QString>
#include <QWidget>

class ModelRoleSection;
class OllamaService;
class QNetworkAccessManager;
class QPushButton;
class SymbolLabel;

// The pane in which the recruiter chooses the embedding model and the chat model
// among the models the server lists, each picker offering only the models whose
// declared capabilities suit the role. The choices are working copies, reloaded from
// AppSettings::shared() and followed by a catalogue refresh every time the pane is
// shown; "Save Selection" writes both to the store.
//
// The status row reads "Models loaded" only once a refresh has succeeded; after a
// failed one (or before any has ended) it reads "Models not loaded".
//
// The pane owns its OllamaService, the only one whose catalogue is fetched. Its
// requests go through `network`, which should outlive the pane: a refresh still under
// way when the pane goes runs to its end through it. With none given the pane makes
// one of its own, and a refresh cut short by the pane's end ends as cancelled on the
// next turn of the event loop, publishing nothing.
class ModelSettingsView : public QWidget
{
    Q_OBJECT
public:
    explicit ModelSettingsView(QNetworkAccessManager* network, QWidget* parent = nullptr);

    OllamaService& ollamaService() const { return *m_service; }
    // The pane's choices (not yet saved).
    const ModelSelection& selection() const { return m_selection; }

    // Starts a catalogue refresh without waiting for it, as "Refresh Models" does.
    void refreshModels();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateLoading();
    void updateError();
    void updateCatalogue();
    void updateStoredStatus();
    void updateSaveButton();
    void saveSelection();

    OllamaService* m_service;
    ModelSelection m_selection;
    bool m_loadingSeen = false; // a refresh has started
    bool m_refreshed = false;   // and one has ended

    SymbolLabel* m_statusRow;
    SymbolLabel* m_errorRow;
    QPushButton* m_refreshButton = nullptr;
    ModelRoleSection* m_embeddingSection;
    ModelRoleSection* m_llmSection;
    SymbolLabel* m_storedStatusRow;
    QPushButton* m_saveButton;
};
