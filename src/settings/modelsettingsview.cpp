/*
 * Shows the state of the model list, lets the user pick an embedding model and a language model,
 * and stores the pair. Picks gather in m_selection, a working copy that reaches AppSettings only
 * through saveSelection(). Each new showing reloads that copy from the store and starts a fetch;
 * the fetch reports back through the service's signals, and each signal has an update method that
 * redraws its part of the pane. The constructor calls the same update methods once, after all
 * widgets exist, to draw the first state.
 */
#include "modelsettingsview.h"

#include "formparts.h"
#include "formsection.h"
#include "llm_client/ollamaservice.h"
#include "modelrolesection.h"
#include "settings/store/appsettings.h"
#include "widgets/symbollabel.h"
#include "widgets/symbols.h"
#include "widgets/symbolview.h"
#include "widgets/textstyles.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

constexpr int rowSpacing = 12;
constexpr int errorRowMargin = 4;

} // namespace

ModelSettingsView::ModelSettingsView(QNetworkAccessManager* network, QWidget* parent)
    : QWidget(parent)
{
    // A child of the pane, so the service is destroyed with it.
    m_service = new OllamaService(network, this);

    // Name and description must be set before formPage(), which copies them once to the scroll
    // area; a later change would not reach it.
    setAccessibleName(QStringLiteral("Model"));
    setAccessibleDescription(
        QStringLiteral("The embedding model and the language model on the Ollama server"));
    QVBoxLayout* sections = nullptr;
    formparts::formPage(this, &sections);

    // Server status.
    auto* status = new FormSection(rowSpacing);
    status->setObjectName(QStringLiteral("statusSection"));
    // Symbol and text are only a start: updateLoading() replaces both before the constructor
    // returns, and also names the symbol for screen readers.
    m_statusRow = new SymbolLabel(QStringLiteral("checkmark.circle.fill"), textstyles::green(),
                                  QStringLiteral("Models loaded"), textstyles::headline(), QColor(), status);
    m_statusRow->setObjectName(QStringLiteral("statusRow"));
    // The refresh button beside the status it changes, so the pane fits its window.
    auto* statusLine = new QHBoxLayout;
    statusLine->setSpacing(rowSpacing);
    statusLine->addWidget(m_statusRow, 1);
    status->rows()->addLayout(statusLine);
    m_errorRow =
        new SymbolLabel(QStringLiteral("exclamationmark.triangle.fill"), textstyles::orange(), QString(),
                        textstyles::subheadline(), textstyles::formSecondaryText(), status);
    m_errorRow->setObjectName(QStringLiteral("errorRow"));
    m_errorRow->useSecondaryText();
    formparts::nameSymbol(m_errorRow);
    m_errorRow->setContentsMargins(0, errorRowMargin, 0, errorRowMargin);
    // Lets the user select the error text with the mouse and copy it.
    m_errorRow->label()->setTextInteractionFlags(Qt::TextSelectableByMouse);
    status->rows()->addWidget(m_errorRow);
    m_refreshButton =
        new QPushButton(symbols::icon(u"arrow.clockwise", palette().color(QPalette::ButtonText)),
                        QStringLiteral("Refresh Models"), status);
    m_refreshButton->setObjectName(QStringLiteral("refreshButton"));
    m_refreshButton->setAutoDefault(false);
    m_refreshButton->setAccessibleDescription(QStringLiteral("Lists the models of the Ollama server again"));
    statusLine->addWidget(m_refreshButton, 0, Qt::AlignVCenter);
    // The section was created without a parent; adding it to the page's layout makes it a child of
    // the page, which then owns it. The same holds for the other sections below.
    sections->addWidget(status);

    // The four strings fill ModelRoleTexts by position: title, hint, text for an empty list,
    // picker label. They share one type, so a swapped pair would still compile. The hint also
    // serves as the picker's accessible description.
    m_embeddingSection = new ModelRoleSection(
        {QStringLiteral("Embedding Model"),
         QStringLiteral("Select a model that supports embeddings (text to vector conversion)"),
         QStringLiteral("No embedding models available. Please install an embedding model (e.g., "
                        "nomic-embed-text, mxbai-embed-large)"),
         QStringLiteral("Embedding Model")});
    m_embeddingSection->setObjectName(QStringLiteral("embeddingSection"));

    m_llmSection = new ModelRoleSection(
        {QStringLiteral("Language Model (LLM)"),
         QStringLiteral("Select a text-only language model (without vision or embedding capabilities)"),
         QStringLiteral(
             "No compatible LLM models available. Please install a text-only model (e.g., llama3.2, "
             "mistral, qwen2.5)"),
         QStringLiteral("LLM Model")});
    m_llmSection->setObjectName(QStringLiteral("llmSection"));
    // The two roles side by side: one above the other, with their detail panels, they
    // would not fit the window's 500 points.
    auto* roles = new QHBoxLayout;
    roles->setSpacing(rowSpacing);
    // Equal stretch factors share out the width evenly between the two roles.
    roles->addWidget(m_embeddingSection, 1);
    roles->addWidget(m_llmSection, 1);
    sections->addLayout(roles);

    // Saving.
    auto* saving = new FormSection(rowSpacing);
    saving->setObjectName(QStringLiteral("savingSection"));
    // No symbol name is set here because updateStoredStatus() chooses the symbol and names it each
    // time.
    m_storedStatusRow =
        new SymbolLabel(QStringLiteral("exclamationmark.triangle.fill"), textstyles::orange(), QString(),
                        textstyles::subheadline(), textstyles::formSecondaryText(), saving);
    m_storedStatusRow->setObjectName(QStringLiteral("storedStatusRow"));
    m_storedStatusRow->useSecondaryText();
    auto* saveLine = new QHBoxLayout;
    saveLine->setSpacing(rowSpacing);
    saveLine->addWidget(m_storedStatusRow, 1);
    m_saveButton = new QPushButton(QStringLiteral("Save Selection"), saving);
    m_saveButton->setObjectName(QStringLiteral("saveSelectionButton"));
    formparts::makeProminent(m_saveButton);
    m_saveButton->setAccessibleDescription(QStringLiteral("Stores both chosen models"));
    saveLine->addWidget(m_saveButton, 0, Qt::AlignVCenter);
    saving->rows()->addLayout(saveLine);
    sections->addWidget(saving);
    // Takes the spare height, so the sections stay together at the top of the page.
    sections->addStretch(1);

    // Order matters between the first two signals: updateError() does not touch the status row, so
    // the error must already be set when updateLoading() runs at the end of a fetch.
    connect(m_service, &OllamaService::isLoadingModelsChanged, this, &ModelSettingsView::updateLoading);
    connect(m_service, &OllamaService::modelErrorChanged, this, &ModelSettingsView::updateError);
    connect(m_service, &OllamaService::availableModelsChanged, this, &ModelSettingsView::updateCatalogue);
    connect(&AppSettings::shared(), &AppSettings::bothModelsSelectedChanged, this,
            &ModelSettingsView::updateStoredStatus);
    connect(m_refreshButton, &QPushButton::clicked, this, &ModelSettingsView::refreshModels);
    connect(m_saveButton, &QPushButton::clicked, this, &ModelSettingsView::saveSelection);
    connect(m_embeddingSection, &ModelRoleSection::selectionChosen, this,
            [this](const std::optional<QString>& name) {
                // The section has already updated its own selection and detail panel before it
                // emits; only the working copy and the save button are left to bring up to date.
                m_selection.embeddingModel = name;
                updateSaveButton();
            });
    connect(m_llmSection, &ModelRoleSection::selectionChosen, this,
            [this](const std::optional<QString>& name) {
                m_selection.llmModel = name;
                updateSaveButton();
            });

    // The signals report changes only, so without these calls the pane would show its placeholder
    // texts until something changed.
    updateLoading();
    updateError();
    updateCatalogue();
    updateStoredStatus();
    updateSaveButton();
}

// Runs on a click of the button and on each new showing of the pane. It returns before the models
// are known; they arrive through availableModelsChanged.
void ModelSettingsView::refreshModels()
{
    // Not awaited: the task runs on by itself and publishes through the service.
    QCoro::Task<> refresh = m_service->fetchModels();
    Q_UNUSED(refresh);
}

void ModelSettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A window coming back from being minimised is not a new showing of the pane.
    if (event->spontaneous())
        return;
    // Picks that were not saved are dropped here in favour of the stored pair.
    m_selection = ModelSelection::stored(AppSettings::shared());
    m_embeddingSection->setSelection(m_selection.embeddingModel);
    m_llmSection->setSelection(m_selection.llmModel);
    // Setting the sections' selections from code is not a choice by the user, so the handlers that
    // normally refresh the button are not relied on here.
    updateSaveButton();
    refreshModels();
}

void ModelSettingsView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The button's symbol is drawn in the button text's colour: again for a new theme.
    if (event->type() == QEvent::PaletteChange && m_refreshButton)
        m_refreshButton->setIcon(symbols::icon(u"arrow.clockwise", palette().color(QPalette::ButtonText)));
}

void ModelSettingsView::updateLoading()
{
    const bool loading = m_service->isLoadingModels();
    // The error of a refresh is published before its loading flag falls.
    if (!loading && m_loadingSeen)
        m_refreshed = true;
    // Stays true from the first loading phase on. With an idle service, the constructor's call
    // finds it false and shows "Models not loaded"; the fetch then sets it, and the next call with
    // loading false sets m_refreshed, so "Models loaded" appears if there is no error.
    m_loadingSeen = m_loadingSeen || loading;
    if (loading) {
        m_statusRow->setSymbol(QStringLiteral("arrow.clockwise"), textstyles::blue());
        m_statusRow->setText(QStringLiteral("Loading models..."));
    } else if (m_refreshed && !m_service->modelError()) {
        m_statusRow->setSymbol(QStringLiteral("checkmark.circle.fill"), textstyles::green());
        m_statusRow->setText(QStringLiteral("Models loaded"));
    } else {
        // A refresh that failed, or none yet, has loaded nothing: saying so is the
        // truth; the error row below says why.
        m_statusRow->setSymbol(QStringLiteral("exclamationmark.triangle.fill"), textstyles::orange());
        m_statusRow->setText(QStringLiteral("Models not loaded"));
    }
    m_statusRow->symbol()->setSpinning(loading);
    // Must follow setSymbol(), since the spoken name is derived from the symbol now shown, such as
    // "Loading" for "arrow.clockwise".
    formparts::nameSymbol(m_statusRow);
    // Keeps the button from starting another fetch while one is running.
    m_refreshButton->setEnabled(!loading);
}

void ModelSettingsView::updateError()
{
    const std::optional<QString>& error = m_service->modelError();
    // A cleared error also empties the text, so no old message stays in the hidden row.
    m_errorRow->setText(error.value_or(QString()));
    m_errorRow->setVisible(error.has_value());
}

void ModelSettingsView::updateCatalogue()
{
    // Only the offered lists change; m_selection is left alone. A chosen model missing from the
    // new list therefore stays chosen, and an empty list hides the picker and its detail panel.
    m_embeddingSection->setOfferedModels(m_service->embeddingModels());
    m_llmSection->setOfferedModels(m_service->llmModels());
}

void ModelSettingsView::updateStoredStatus()
{
    // Reads the store, not m_selection: with a pair already stored, picking another model leaves
    // "Both models configured" in place.
    if (AppSettings::shared().bothModelsSelected()) {
        m_storedStatusRow->setSymbol(QStringLiteral("checkmark.circle.fill"), textstyles::green());
        m_storedStatusRow->setText(QStringLiteral("Both models configured"));
    } else {
        m_storedStatusRow->setSymbol(QStringLiteral("exclamationmark.triangle.fill"), textstyles::orange());
        m_storedStatusRow->setText(QStringLiteral("Please select both models to use the app"));
    }
    formparts::nameSymbol(m_storedStatusRow);
}

void ModelSettingsView::updateSaveButton()
{
    // Has to be called after every write to m_selection, which is a plain value and announces no
    // change itself.
    m_saveButton->setEnabled(m_selection.canSave());
}

void ModelSettingsView::saveSelection()
{
    // Updates no row directly; the status beside the button follows when AppSettings emits
    // bothModelsSelectedChanged.
    m_selection.save(AppSettings::shared());
}
