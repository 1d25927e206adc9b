// The model selection pane, shown offscreen, against the fake Ollama server.
#include "fakeollamaserver.h"
#include "llm_client/networkmanagerpool.h"
#include "llm_client/ollamaservice.h"
#include "refusingurl.h"
#include "settings/capabilitybadge.h"
#include "settings/modeldetailview.h"
#include "settings/modelpicker.h"
#include "settings/modelrolesection.h"
#include "settings/modelsettingsview.h"
#include "settings/store/appsettings.h"
#include "widgets/symbollabel.h"
#include "widgets/symbolview.h"
#include "widgets/textstyles.h"

#include <memory>
#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using OptionalText = std::optional<QString>;

namespace {

// Keeps the order of the list, so comparing the result with the picker also checks that the picker
// does not sort.
QStringList names(const QList<OllamaModel>& models)
{
    QStringList out;
    for (const OllamaModel& m : models)
        out.append(m.name);
    return out;
}

// The picker's model names, without its "Select a model..." entry.
QStringList offered(const ModelPicker* picker)
{
    QStringList out;
    for (const ModelPickerEntry& entry : picker->entries()) {
        if (entry.name)
            out.append(*entry.name);
    }
    return out;
}

// What the recruiter's choice in the picker's menu does.
void choose(ModelPicker* picker, const OptionalText& name)
{
    // Gives -1 for a name that is not on offer. QVERIFY2 then leaves this helper alone: the test
    // is marked as failed, but the calling function runs on.
    const int index = int(modelPickerIndex(picker->entries(), name));
    QVERIFY2(index >= 0, qPrintable(name.value_or(QStringLiteral("(none)"))));
    // Setting the index of a combo box does not send activated, which stands for a choice by the
    // user, so the signal is sent by hand afterwards.
    picker->setCurrentIndex(index);
    Q_EMIT picker->activated(index);
}

} // namespace

// Each test gets its own network manager, server and window, while the settings object is shared
// by all of them and is put back in init(). The window holds the pane on its second tab, and a
// test fills the server before it brings that tab to the front, because showing the pane is what
// starts the first fetch.
class TestModelSettingsView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void pickersOfferTheDerivedLists();
    void entriesShowNameAndSize();
    void detailPanelOfTheChosenModel();
    void saveNeedsBothChoices();
    void statusFollowsTheStore();
    void staleChoiceSurvivesASave();
    void showingAgainReloadsChoicesAndRefreshes();
    void loadingDisablesRefresh();
    void refreshErrors_data();
    void refreshErrors();
    void onlyChatModels();
    void paneClosedDuringRefresh();

private:
    void addCatalogue();
    void showPane();
    // Finds the section by its object name, so these strings must stay the same as the names the
    // pane gives its widgets. The pickers and buttons are reached in the same way.
    ModelRoleSection* section(const char* name) const
    {
        return m_pane->findChild<ModelRoleSection*>(QLatin1String(name));
    }
    ModelPicker* embeddingPicker() const { return section("embeddingSection")->picker(); }
    ModelPicker* llmPicker() const { return section("llmSection")->picker(); }
    QPushButton* button(const char* name) const
    {
        return m_pane->findChild<QPushButton*>(QLatin1String(name));
    }
    SymbolLabel* row(const char* name) const { return m_pane->findChild<SymbolLabel*>(QLatin1String(name)); }
    // Asks whether the widget would be visible inside the pane, whatever the state of the window
    // and its tabs. Null counts as not shown, which suits a detail view that does not exist while
    // no model is chosen.
    bool shown(const QWidget* widget) const { return widget && widget->isVisibleTo(m_pane); }

    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<FakeOllamaServer> m_server;
    std::unique_ptr<QTabWidget> m_window;
    // Not owned here: the pane belongs to its page and goes with the window.
    ModelSettingsView* m_pane = nullptr;
};

void TestModelSettingsView::init()
{
    m_network = std::make_unique<QNetworkAccessManager>();
    m_server = std::make_unique<FakeOllamaServer>();
    QVERIFY(m_server->listen());
    AppSettings& settings = AppSettings::shared();
    // The address of this test's own server replaces the one the shared settings kept from the
    // test before; the model choices are cleared for the same reason.
    settings.setOllamaURL(m_server->baseUrl());
    settings.setSelectedEmbeddingModel(std::nullopt);
    settings.setSelectedLLMModel(std::nullopt);

    m_window = std::make_unique<QTabWidget>();
    // The first tab added becomes the current one, so the pane on the second tab stays hidden
    // until a test switches to it.
    m_window->addTab(new QWidget, QStringLiteral("General"));
    // Inside a page of its tab, as the settings window holds it.
    auto* page = new QWidget;
    // Made without a parent; the layout and the tab widget take it over below, so resetting
    // m_window deletes it.
    m_pane = new ModelSettingsView(m_network.get());
    (new QVBoxLayout(page))->addWidget(m_pane);
    m_window->addTab(page, QStringLiteral("Model"));
    m_window->resize(600, 500);
}

void TestModelSettingsView::cleanup()
{
    // The window goes first, because the pane in it still holds a plain pointer to the network
    // manager. m_pane is cleared since its object went with the window.
    m_window.reset();
    m_pane = nullptr;
    m_server.reset();
    m_network.reset();
}

void TestModelSettingsView::addCatalogue()
{
    // The capabilities decide which picker offers a model: "embedding" leads to the embedding
    // list, while "vision" keeps a model out of both lists.
    m_server->addModel(QStringLiteral("llama3.2:latest"), QStringList{"completion", "tools"});
    m_server->addModel(QStringLiteral("qwen3:latest"), QStringList{"completion", "tools", "thinking"});
    m_server->addModel(QStringLiteral("llava:latest"), QStringList{"completion", "vision", "tools"});
    m_server->addModel(QStringLiteral("nomic-embed-text:latest"), QStringList{"embedding"});
    m_server->addModel(QStringLiteral("mxbai-embed-large:latest"), QStringList{"embedding"});
    // Its detail request fails: no capabilities at all.
    m_server->addModel(QStringLiteral("mystery:latest"), QStringList{"embedding"});
    // The reply has status 200 but a body that is not JSON, so the failure lies in reading it. The
    // model then counts as a chat model, although the catalogue calls it an embedding model.
    m_server->enqueueShow(QStringLiteral("mystery:latest"), FakeReply::text(200, "<html>busy</html>"));
}

void TestModelSettingsView::showPane()
{
    m_window->show();
    // Brings the pane to the front, and with that starts the fetch; the window opened on the
    // General tab.
    m_window->setCurrentIndex(1);
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // The fetch begins as soon as the pane is shown, so "not loading" means finished here and not
    // yet to begin.
    QTRY_VERIFY(!m_pane->ollamaService().isLoadingModels());
}

void TestModelSettingsView::pickersOfferTheDerivedLists()
{
    addCatalogue();
    showPane();
    const OllamaService& service = m_pane->ollamaService();
    QCOMPARE(service.availableModels().size(), 6);

    // Compared without sorting: the pickers have to follow the order of the service's own lists.
    QCOMPARE(offered(embeddingPicker()), names(service.embeddingModels()));
    QCOMPARE(offered(llmPicker()), names(service.llmModels()));
    QCOMPARE(embeddingPicker()->entries().first().title, QStringLiteral("Select a model..."));
    QCOMPARE(llmPicker()->entries().first().name, std::nullopt);

    // What those lists hold, whatever order the detail replies came in.
    QStringList embedding = offered(embeddingPicker());
    QStringList llm = offered(llmPicker());
    embedding.sort();
    llm.sort();
    // Of the six models two are for embedding and three for chat; llava is the sixth and is
    // offered nowhere.
    QCOMPARE(embedding, (QStringList{"mxbai-embed-large:latest", "nomic-embed-text:latest"}));
    // The vision model is in neither; the one without details is a chat model only.
    QCOMPARE(llm, (QStringList{"llama3.2:latest", "mystery:latest", "qwen3:latest"}));
    QVERIFY(!shown(section("embeddingSection")->emptyRow()));
    QVERIFY(!shown(section("llmSection")->emptyRow()));
    QVERIFY(shown(embeddingPicker()));
}

void TestModelSettingsView::entriesShowNameAndSize()
{
    // The real server's list reply, with one more model that gives neither size nor details.
    QFile sample(QStringLiteral(QUENDA_FIXTURES_DIR "/ollama/tags-response.json"));
    QVERIFY(sample.open(QIODevice::ReadOnly));
    QJsonObject tags = QJsonDocument::fromJson(sample.readAll()).object();
    QJsonArray models = tags.value(QStringLiteral("models")).toArray();
    // Only a name, so both the size and the details are missing for this model.
    models.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("tiny:latest")}});
    tags.insert(QStringLiteral("models"), models);
    // Replaces the fake server's own list reply, so the models named here are not in its
    // catalogue.
    m_server->http().route("GET", "/api/tags",
                           FakeReply::json(200, QJsonDocument(tags).toJson(QJsonDocument::Compact)));
    showPane();

    // Not in the fake server's catalogue: the detail requests fail, so all are chat models.
    QHash<QString, OptionalText> sizes;
    // The entry without a name is stored under the empty key, so it counts towards the size of the
    // table.
    for (const ModelPickerEntry& entry : llmPicker()->entries())
        sizes.insert(entry.name.value_or(QString()), entry.sizeText);
    // The two models of the sample, the added one and the entry for no choice.
    QCOMPARE(sizes.size(), 4);
    QCOMPARE(sizes.value(QString()), std::nullopt);
    QCOMPARE(sizes.value("deepseek-r1:latest"), OptionalText("(4.68 GB)"));
    QCOMPARE(sizes.value("llama3.2:latest"), OptionalText("(2.02 GB)"));
    QCOMPARE(sizes.value("tiny:latest"), std::nullopt);
    // Without a size the item is the bare name, with no empty brackets behind it.
    QCOMPARE(
        llmPicker()->itemText(int(modelPickerIndex(llmPicker()->entries(), QStringLiteral("tiny:latest")))),
        QStringLiteral("tiny:latest"));
    // No detail request succeeded, so no model is known to be for embedding, and the row for an
    // empty list takes the picker's place.
    QVERIFY(shown(section("embeddingSection")->emptyRow()));

    // A model without details shows only its capabilities row, without badges.
    choose(llmPicker(), QStringLiteral("tiny:latest"));
    ModelDetailView* detail = section("llmSection")->detailView();
    QVERIFY(detail);
    QStringList labels;
    for (const QLabel* label : detail->findChildren<QLabel*>())
        labels.append(label->text());
    // Neither family, parameters nor format has a row when its value is missing.
    QCOMPARE(labels, QStringList{"Capabilities:"});
    QVERIFY(detail->findChildren<CapabilityBadge*>().isEmpty());
}

void TestModelSettingsView::detailPanelOfTheChosenModel()
{
    addCatalogue();
    showPane();
    ModelRoleSection* llm = section("llmSection");
    // The detail view does not exist until an offered model is chosen, so tests compare it with
    // null and do not ask for its visibility alone.
    QCOMPARE(llm->detailView(), nullptr);

    choose(llmPicker(), QStringLiteral("qwen3:latest"));
    // The choice has reached the pane's selection through the picker's activated signal, without a
    // save.
    QCOMPARE(m_pane->selection().llmModel, OptionalText("qwen3:latest"));
    ModelDetailView* detail = llm->detailView();
    QVERIFY(shown(detail));
    QStringList labels;
    for (const QLabel* label : detail->findChildren<QLabel*>())
        labels.append(label->text());
    // The texts of the badges are not in this list, so badges are not plain labels; they are
    // collected by their own type below.
    QCOMPARE(labels,
             (QStringList{"Family:", "llama", "Parameters:", "8.0B", "Format:", "gguf", "Capabilities:"}));
    QStringList badges;
    for (const CapabilityBadge* badge : detail->findChildren<CapabilityBadge*>())
        badges.append(badge->text());
    // "completion" has no badge of its own, so three capabilities give two badges.
    QCOMPARE(badges, (QStringList{"Tools", "Thinking"}));

    choose(embeddingPicker(), QStringLiteral("nomic-embed-text:latest"));
    const QList<CapabilityBadge*> embeddingBadges =
        section("embeddingSection")->detailView()->findChildren<CapabilityBadge*>();
    QCOMPARE(embeddingBadges.size(), 1);
    QCOMPARE(embeddingBadges.first()->text(), QStringLiteral("Embedding"));
    QCOMPARE(embeddingBadges.first()->color(), QColor(0x00, 0x7a, 0xff));

    // "Select a model..." takes the panel away again.
    choose(llmPicker(), std::nullopt);
    // Asked for again rather than read from the earlier pointer, whose view has been taken away.
    QCOMPARE(llm->detailView(), nullptr);
    QCOMPARE(m_pane->selection().llmModel, std::nullopt);
}

void TestModelSettingsView::saveNeedsBothChoices()
{
    addCatalogue();
    showPane();
    QPushButton* save = button("saveSelectionButton");
    // The button follows the choices in the pane: it takes both to enable it, and taking one back
    // disables it again.
    QVERIFY(!save->isEnabled());
    choose(embeddingPicker(), QStringLiteral("nomic-embed-text:latest"));
    QVERIFY(!save->isEnabled());
    choose(llmPicker(), QStringLiteral("llama3.2:latest"));
    QVERIFY(save->isEnabled());
    choose(embeddingPicker(), std::nullopt);
    QVERIFY(!save->isEnabled());
    choose(embeddingPicker(), QStringLiteral("mxbai-embed-large:latest"));
    QVERIFY(save->isEnabled());
    // Choosing saves nothing by itself.
    QCOMPARE(AppSettings::shared().selectedLLMModel(), std::nullopt);

    // The click is what carries both choices from the pane into the shared settings.
    QTest::mouseClick(save, Qt::LeftButton);
    QCOMPARE(AppSettings::shared().selectedEmbeddingModel(), OptionalText("mxbai-embed-large:latest"));
    QCOMPARE(AppSettings::shared().selectedLLMModel(), OptionalText("llama3.2:latest"));
    // As the program finds them after a restart.
    const AppSettings reread;
    QCOMPARE(reread.selectedEmbeddingModel(), OptionalText("mxbai-embed-large:latest"));
    QCOMPARE(reread.selectedLLMModel(), OptionalText("llama3.2:latest"));
}

void TestModelSettingsView::statusFollowsTheStore()
{
    addCatalogue();
    showPane();
    SymbolLabel* status = row("storedStatusRow");
    QCOMPARE(status->text(), QStringLiteral("Please select both models to use the app"));
    QCOMPARE(status->symbol()->symbolName(), QStringLiteral("exclamationmark.triangle.fill"));

    choose(embeddingPicker(), QStringLiteral("nomic-embed-text:latest"));
    choose(llmPicker(), QStringLiteral("qwen3:latest"));
    // Both models are chosen, but the row still asks for them because nothing has been saved yet.
    QCOMPARE(status->text(), QStringLiteral("Please select both models to use the app"));
    QTest::mouseClick(button("saveSelectionButton"), Qt::LeftButton);
    QCOMPARE(status->text(), QStringLiteral("Both models configured"));
    QCOMPARE(status->symbol()->symbolName(), QStringLiteral("checkmark.circle.fill"));
    QCOMPARE(status->symbol()->color(), QColor(0x34, 0xc7, 0x59));

    // Unsaved choices in the pane do not change it.
    choose(llmPicker(), std::nullopt);
    QCOMPARE(status->text(), QStringLiteral("Both models configured"));
    // Changed directly on the shared settings, with no click in the pane: the row has to react to
    // the change itself.
    AppSettings::shared().setSelectedLLMModel(std::nullopt);
    QCOMPARE(status->text(), QStringLiteral("Please select both models to use the app"));
}

void TestModelSettingsView::staleChoiceSurvivesASave()
{
    addCatalogue();
    // Stored before the pane is shown, because that is when the pane reads its choices.
    AppSettings::shared().setSelectedLLMModel(QStringLiteral("retired-model:7b"));
    AppSettings::shared().setSelectedEmbeddingModel(QStringLiteral("nomic-embed-text:latest"));
    showPane();

    QCOMPARE(m_pane->selection().llmModel, OptionalText("retired-model:7b"));
    QCOMPARE(llmPicker()->selection(), OptionalText("retired-model:7b"));
    // The picker keeps the chosen name apart from its index: the name is still "retired-model:7b",
    // while -1 says that no entry stands for it.
    QCOMPARE(llmPicker()->currentIndex(), -1);
    QCOMPARE(section("llmSection")->detailView(), nullptr);
    QVERIFY(shown(section("embeddingSection")->detailView()));

    choose(embeddingPicker(), QStringLiteral("mxbai-embed-large:latest"));
    // Saving asks for two names, not for two models on offer, so the missing model does not block
    // a change to the other one.
    QVERIFY(button("saveSelectionButton")->isEnabled());
    QTest::mouseClick(button("saveSelectionButton"), Qt::LeftButton);
    // Saved back as it was. Taking the choice from the picker's index would have lost the name
    // here.
    QCOMPARE(AppSettings::shared().selectedLLMModel(), OptionalText("retired-model:7b"));
    QCOMPARE(AppSettings::shared().selectedEmbeddingModel(), OptionalText("mxbai-embed-large:latest"));

    // A refresh does not clear it either.
    QTest::mouseClick(button("refreshButton"), Qt::LeftButton);
    QTRY_VERIFY(!m_pane->ollamaService().isLoadingModels());
    QCOMPARE(m_pane->selection().llmModel, OptionalText("retired-model:7b"));
}

void TestModelSettingsView::showingAgainReloadsChoicesAndRefreshes()
{
    addCatalogue();
    AppSettings::shared().setSelectedLLMModel(QStringLiteral("llama3.2:latest"));
    showPane();
    // One request for the list so far; the counts below rely on showing the pane being what causes
    // a request.
    QCOMPARE(m_server->requestsTo("/api/tags").size(), 1);
    choose(llmPicker(), QStringLiteral("qwen3:latest"));
    choose(embeddingPicker(), QStringLiteral("nomic-embed-text:latest"));

    // Away to the other tab and back: the unsaved choices are gone.
    m_window->setCurrentIndex(0);
    m_window->setCurrentIndex(1);
    // The stored state again: no embedding model, and llama3.2 in place of the unsaved qwen3.
    QCOMPARE(m_pane->selection(), (ModelSelection{std::nullopt, "llama3.2:latest"}));
    QCOMPARE(llmPicker()->selection(), OptionalText("llama3.2:latest"));
    // The models of the earlier fetch are still there, so the entry with its size can be shown at
    // once, while the new fetch is running.
    QCOMPARE(llmPicker()->currentText(), QStringLiteral("llama3.2:latest (4.68 GB)"));
    QCOMPARE(section("embeddingSection")->detailView(), nullptr);
    // Checked without waiting: the fetch has to be under way as soon as the tab is back.
    QVERIFY(m_pane->ollamaService().isLoadingModels());
    QTRY_VERIFY(!m_pane->ollamaService().isLoadingModels());
    QCOMPARE(m_server->requestsTo("/api/tags").size(), 2);

    // Reopening the window does the same.
    m_window->hide();
    // The Model tab is still the current one, so showing the window shows the pane and brings the
    // third request.
    m_window->show();
    QTRY_VERIFY(!m_pane->ollamaService().isLoadingModels());
    QCOMPARE(m_server->requestsTo("/api/tags").size(), 3);
}

void TestModelSettingsView::loadingDisablesRefresh()
{
    m_server->addModel(QStringLiteral("llama3.2:latest"), QStringList{"completion"}, 300);
    // Does by hand what showPane() does, but without its wait for the end of the fetch, as the
    // state during loading is what is looked at here.
    m_window->show();
    m_window->setCurrentIndex(1);
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));

    SymbolLabel* status = row("statusRow");
    QPushButton* refresh = button("refreshButton");
    QVERIFY(m_pane->ollamaService().isLoadingModels());
    QVERIFY(!refresh->isEnabled());
    QCOMPARE(status->text(), QStringLiteral("Loading models..."));
    QCOMPARE(status->symbol()->symbolName(), QStringLiteral("arrow.clockwise"));
    QCOMPARE(status->symbol()->color(), QColor(0x00, 0x7a, 0xff));
    QVERIFY(status->symbol()->isAnimating());

    // The button coming back marks the end of the fetch, so the status can be read right after it.
    QTRY_VERIFY(refresh->isEnabled());
    QCOMPARE(status->text(), QStringLiteral("Models loaded"));
    QCOMPARE(status->symbol()->symbolName(), QStringLiteral("checkmark.circle.fill"));
    QVERIFY(!status->symbol()->isAnimating());

    QTest::mouseClick(refresh, Qt::LeftButton);
    // Checked directly after the click: the button is locked before the event loop runs again,
    // which leaves no room for a second click.
    QVERIFY(!refresh->isEnabled());
    QVERIFY(status->symbol()->isAnimating());
    QTRY_VERIFY(refresh->isEnabled());
    // One request from showing the pane and one from the click.
    QCOMPARE(m_server->requestsTo("/api/tags").size(), 2);
}

void TestModelSettingsView::refreshErrors_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("error");
    // The rest of this message is the network error, whose wording can vary, so the test compares
    // the beginning only.
    QTest::newRow("nothing listening") << refusingURL() << "Failed to fetch models: ";
    QTest::newRow("not an address") << "not a url"
                                    << "Invalid URL";
}

void TestModelSettingsView::refreshErrors()
{
    QFETCH(QString, url);
    QFETCH(QString, error);
    // The server has models from the start, although the first refresh does not reach it; the
    // second one finds them.
    addCatalogue();
    // The pane was already made in init() with the good address, so the refresh has to take the
    // address from the settings when it starts.
    AppSettings::shared().setOllamaURL(url);
    showPane();

    SymbolLabel* errorRow = row("errorRow");
    QVERIFY(shown(errorRow));
    QVERIFY2(errorRow->text().startsWith(error), qPrintable(errorRow->text()));
    QCOMPARE(errorRow->symbol()->symbolName(), QStringLiteral("exclamationmark.triangle.fill"));
    // A failed refresh is not reported as a success.
    SymbolLabel* status = row("statusRow");
    QCOMPARE(status->text(), QStringLiteral("Models not loaded"));
    QCOMPARE(status->symbol()->symbolName(), QStringLiteral("exclamationmark.triangle.fill"));
    QCOMPARE(status->symbol()->color(), textstyles::orange());
    QVERIFY(!status->symbol()->isAnimating());
    // Nothing was ever loaded, so both lists are empty; after the later failure the old models
    // remain instead.
    QVERIFY(shown(section("embeddingSection")->emptyRow()));
    QVERIFY(shown(section("llmSection")->emptyRow()));

    AppSettings::shared().setOllamaURL(m_server->baseUrl());
    QTest::mouseClick(button("refreshButton"), Qt::LeftButton);
    // The old text stays while the refresh runs, and goes when it succeeds.
    QVERIFY(shown(errorRow));
    QTRY_VERIFY(!shown(errorRow));
    QVERIFY(shown(embeddingPicker()));
    QCOMPARE(status->text(), QStringLiteral("Models loaded"));
    QCOMPARE(status->symbol()->symbolName(), QStringLiteral("checkmark.circle.fill"));
    QCOMPARE(status->symbol()->color(), textstyles::green());

    // Failing again after a success: the models on offer are the old ones, but this
    // refresh loaded nothing.
    AppSettings::shared().setOllamaURL(url);
    QTest::mouseClick(button("refreshButton"), Qt::LeftButton);
    // The row was hidden by the success before, so its return shows that the new failure has
    // arrived.
    QTRY_VERIFY(shown(errorRow));
    // Waits until the refresh is over, so the status read next is the final one and not "Loading
    // models...".
    QTRY_VERIFY(button("refreshButton")->isEnabled());
    QCOMPARE(status->text(), QStringLiteral("Models not loaded"));
    // The picker is still there because a failed refresh does not empty the lists.
    QVERIFY(shown(embeddingPicker()));
}

void TestModelSettingsView::onlyChatModels()
{
    m_server->addModel(QStringLiteral("llama3.2:latest"), QStringList{"completion", "tools"});
    showPane();
    ModelRoleSection* embedding = section("embeddingSection");
    QVERIFY(shown(embedding->emptyRow()));
    QCOMPARE(embedding->emptyRow()->text(),
             QStringLiteral("No embedding models available. Please install an embedding model (e.g., "
                            "nomic-embed-text, mxbai-embed-large)"));
    QCOMPARE(embedding->emptyRow()->symbol()->symbolName(), QStringLiteral("info.circle"));
    QVERIFY(!shown(embeddingPicker()));
    choose(llmPicker(), QStringLiteral("llama3.2:latest"));
    // With no embedding model on offer and none stored, one half of the selection stays empty.
    QVERIFY(!button("saveSelectionButton")->isEnabled());

    // An embedding model stored before is still the pane's choice.
    AppSettings::shared().setSelectedEmbeddingModel(QStringLiteral("nomic-embed-text:latest"));
    m_window->setCurrentIndex(0);
    m_window->setCurrentIndex(1);
    QTRY_VERIFY(!m_pane->ollamaService().isLoadingModels());
    // Coming back to the tab dropped the unsaved chat model, so it has to be chosen again.
    choose(llmPicker(), QStringLiteral("llama3.2:latest"));
    // The stored embedding model and the new choice make two names, although the first one is not
    // on offer and so has no detail view.
    QVERIFY(button("saveSelectionButton")->isEnabled());
    QCOMPARE(embedding->detailView(), nullptr);
}

void TestModelSettingsView::paneClosedDuringRefresh()
{
    // As the settings window makes it: on network managers of its own, which go with the
    // window after the pane, while a detail request is still unanswered. Under the leak
    // checker this shows the refresh released; here, that nothing reaches the closed pane.
    m_server->addModel(QStringLiteral("llama3.2:latest"), QStringList{"completion"});
    // The detail request is left without an answer, so it is certain to be open when the pane is
    // deleted.
    m_server->enqueueShow(QStringLiteral("llama3.2:latest"), FakeReply::hang());
    auto* networks = new NetworkManagerPool;
    // A pane apart from the one in m_pane, which stays hidden in this test and so sends no
    // requests that would disturb the count below.
    auto* pane = new ModelSettingsView(networks->forRequest(0));
    pane->ollamaService().setDetailNetworks(networks);
    pane->show();
    QVERIFY(QTest::qWaitForWindowExposed(pane));
    // The list has been answered and the detail request has reached the server: this is the moment
    // at which the pane has to go.
    QTRY_COMPARE(m_server->requestsTo("/api/show").size(), 1);
    // Turns null when the service is destroyed, so the check after the delete shows that the
    // service goes with the pane.
    const QPointer<OllamaService> service(&pane->ollamaService());
    // The pane goes before the network managers it uses, in the order the settings window follows.
    delete pane;
    QVERIFY(!service);
    // Lets the event loop run, so that a late callback into the deleted pane would happen inside
    // this test.
    QTest::qWait(50);
    delete networks;
    // Deleting the managers ends the open request, which can bring signals of its own; this wait
    // gives them time to arrive.
    QTest::qWait(50);
}

int main(int argc, char** argv)
{
    // Before the first QSettings of the process, which fixes the store's folder.
    QTemporaryDir config;
    // Set before the tests touch AppSettings::shared(), and the folder is removed when main
    // returns, after the tests have run.
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication app(argc, argv);
    TestModelSettingsView test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_modelsettingsview.moc"
