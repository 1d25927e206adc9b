// Pictures of both panes in a 600 by 500 tab view, written to the build folder's
// screenshots/ for a person to look at.
#include "fakeollamaserver.h"
#include "llm_client/ollamaservice.h"
#include "refusingurl.h"
#include "settings/modelpicker.h"
#include "settings/modelrolesection.h"
#include "settings/modelsettingsview.h"
#include "settings/ollamasettingsview.h"
#include "settings/store/appsettings.h"
#include "widgets/symbols.h"

#include <memory>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

namespace {

// For general this gives screenshots/general.png under the build folder. mkpath also succeeds when
// the folder is already there; saving a picture does not create it.
QString shotPath(const QString& name)
{
    const QString dir = QStringLiteral(QUENDA_BUILD_DIR "/screenshots");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name + QStringLiteral(".png");
}

// Acts as a user's pick. Setting the index by program is not enough, as a combo box emits
// activated only for a choice by the user, so the signal is sent by hand. A negative index fails
// the check before the picker is touched.
void choose(ModelPicker* picker, const QString& name)
{
    const int index = int(modelPickerIndex(picker->entries(), name));
    QVERIFY(index >= 0);
    picker->setCurrentIndex(index);
    Q_EMIT picker->activated(index);
}

} // namespace

// A test prepares the settings and the fake server, calls showTab to bring a pane up and let its
// loading end, then calls save for each picture; symbols draws its own sheet instead. The checks
// cover these steps and the writing of the files, while the look of the panes is left to the eye.
class TestSettingsScreenshots : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void serverPane();
    void serverPaneWithCopyAddress();
    void modelPaneWithModels();
    void modelPaneWithError();
    void modelPaneWithoutEmbeddingModel();
    void symbols();

private:
    void showTab(QWidget* pane);
    void save(const QString& name, QWidget* pane = nullptr);

    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<FakeOllamaServer> m_server;
    std::unique_ptr<QTabWidget> m_window;
    OllamaSettingsView* m_general = nullptr;
    ModelSettingsView* m_model = nullptr;
};

void TestSettingsScreenshots::init()
{
    m_network = std::make_unique<QNetworkAccessManager>();
    m_server = std::make_unique<FakeOllamaServer>();
    QVERIFY(m_server->listen());
    AppSettings& settings = AppSettings::shared();
    settings.setOllamaURL(m_server->baseUrl());
    // The settings are shared by all tests of the process, so model choices left by an earlier one
    // are cleared here.
    settings.setSelectedEmbeddingModel(std::nullopt);
    settings.setSelectedLLMModel(std::nullopt);

    m_window = std::make_unique<QTabWidget>();
    m_general = new OllamaSettingsView;
    m_model = new ModelSettingsView(m_network.get());
    m_window->addTab(m_general, QStringLiteral("General"));
    m_window->addTab(m_model, QStringLiteral("Model"));
    m_window->setFixedSize(600, 500);
}

void TestSettingsScreenshots::cleanup()
{
    // The window goes first: it owns both panes, and the model pane was given the network manager
    // by pointer.
    m_window.reset();
    m_server.reset();
    m_network.reset();
}

void TestSettingsScreenshots::showTab(QWidget* pane)
{
    m_window->show();
    m_window->setCurrentWidget(pane);
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // Showing the model pane starts its refresh, so settings and models must be in place before
    // showTab. This runs the event loop until loading has ended, whether it worked or failed.
    QTRY_VERIFY(!m_model->ollamaService().isLoadingModels());
}

void TestSettingsScreenshots::save(const QString& name, QWidget* pane)
{
    QApplication::processEvents();
    QVERIFY(m_window->grab().save(shotPath(name)));
    // The whole form as well, for panes taller than the window.
    if (pane) {
        auto* scroll = pane->findChild<QScrollArea*>();
        QVERIFY(scroll);
        // Grabs the widget inside the scroll area at its full height, with the parts scrolled out
        // of view. For model-error, the window goes to model-error.png and the form to
        // model-error-full.png.
        QVERIFY(scroll->widget()->grab().save(shotPath(name + QStringLiteral("-full"))));
    }
}

void TestSettingsScreenshots::serverPane()
{
    AppSettings::shared().setOllamaURL(AppSettings::defaultOllamaURL.toString());
    showTab(m_general);
    save(QStringLiteral("general"));

    auto* field = m_general->findChild<QLineEdit*>(QStringLiteral("urlField"));
    auto* saveButton = m_general->findChild<QPushButton*>(QStringLiteral("saveButton"));
    field->setText(QStringLiteral("  http://192.168.1.100:11434"));
    QTest::mouseClick(saveButton, Qt::LeftButton);
    save(QStringLiteral("general-saved"));

    field->setText(QStringLiteral("ftp://192.168.1.100"));
    QTest::mouseClick(saveButton, Qt::LeftButton);
    save(QStringLiteral("general-error"));

    field->setText(QStringLiteral("   "));
    // Blank text only disables saving. No save is tried, so the error from the ftp address is
    // still in this picture.
    save(QStringLiteral("general-empty"));
}

void TestSettingsScreenshots::serverPaneWithCopyAddress()
{
    AppSettings::shared().setOllamaURL(AppSettings::defaultOllamaURL.toString());
    AppSettings::shared().setInvitationCcAddress(QStringLiteral("seleccion@norcasa.mx"));
    showTab(m_general);
    auto* field = m_general->findChild<QLineEdit*>(QStringLiteral("ccAddressField"));
    QCOMPARE(field->text(), QStringLiteral("seleccion@norcasa.mx"));
    QTest::mouseClick(m_general->findChild<QPushButton*>(QStringLiteral("ccSaveButton")), Qt::LeftButton);
    save(QStringLiteral("general-copy-address"), m_general);

    field->setText(QStringLiteral("RRHH <rrhh@norcasa.mx>"));
    QTest::mouseClick(m_general->findChild<QPushButton*>(QStringLiteral("ccSaveButton")), Qt::LeftButton);
    save(QStringLiteral("general-copy-address-error"), m_general);
    // init does not touch this setting, so it is emptied here or it would carry over into later
    // tests.
    AppSettings::shared().setInvitationCcAddress(QString());
}

void TestSettingsScreenshots::modelPaneWithModels()
{
    m_server->addModel(QStringLiteral("llama3.2:latest"), QStringList{"completion", "tools"});
    FakeOllamaServer::Model qwen;
    qwen.name = QStringLiteral("qwen3:8b");
    qwen.capabilities = QStringList{"completion", "tools", "thinking"};
    qwen.size = 5'225'387'923;
    qwen.family = QStringLiteral("qwen3");
    qwen.parameterSize = QStringLiteral("8.2B");
    m_server->addModel(qwen);
    m_server->addModel(QStringLiteral("llava:latest"), QStringList{"completion", "vision", "tools"});
    FakeOllamaServer::Model nomic;
    nomic.name = QStringLiteral("nomic-embed-text:latest");
    nomic.capabilities = QStringList{"embedding"};
    nomic.size = 274'302'450;
    nomic.family = QStringLiteral("nomic-bert");
    nomic.parameterSize = QStringLiteral("137M");
    m_server->addModel(nomic);
    // Both choices are stored before the pane is shown; choose then changes the chat model from
    // llama3.2 to qwen3 in the loaded pane.
    AppSettings::shared().setSelectedEmbeddingModel(QStringLiteral("nomic-embed-text:latest"));
    AppSettings::shared().setSelectedLLMModel(QStringLiteral("llama3.2:latest"));
    showTab(m_model);
    choose(m_model->findChild<ModelRoleSection*>(QStringLiteral("llmSection"))->picker(),
           QStringLiteral("qwen3:8b"));
    save(QStringLiteral("model-loaded"), m_model);

    // While a refresh is under way.
    m_server->enqueueShow(QStringLiteral("llama3.2:latest"),
                          FakeOllamaServer::showReply(QStringList{"completion"}).after(300));
    // The queued reply is held back longer than the 100 ms waited below, so the picture falls in
    // the middle of the refresh.
    m_model->refreshModels();
    QVERIFY(m_model->ollamaService().isLoadingModels());
    QTest::qWait(100);
    save(QStringLiteral("model-loading"));
    QTRY_VERIFY(!m_model->ollamaService().isLoadingModels());

    // A stored chat model the server no longer lists.
    AppSettings::shared().setSelectedLLMModel(QStringLiteral("retired-model:7b"));
    // The model pane is already in front, so showTab alone would not show it anew. Going by way of
    // the other tab makes it load again with the stored choice.
    m_window->setCurrentWidget(m_general);
    showTab(m_model);
    save(QStringLiteral("model-stale-choice"), m_model);
}

void TestSettingsScreenshots::modelPaneWithError()
{
    // Changed after the panes were built but before the model pane is first shown, so its refresh
    // goes to the refusing address.
    AppSettings::shared().setOllamaURL(refusingURL());
    showTab(m_model);
    save(QStringLiteral("model-error"), m_model);
}

void TestSettingsScreenshots::modelPaneWithoutEmbeddingModel()
{
    m_server->addModel(QStringLiteral("llama3.2:latest"), QStringList{"completion", "tools"});
    m_server->addModel(QStringLiteral("mistral:latest"), QStringList{"completion", "tools"});
    showTab(m_model);
    save(QStringLiteral("model-no-embedding"), m_model);
}

void TestSettingsScreenshots::symbols()
{
    // The four symbols large, to check their drawing.
    QImage sheet(4 * 80, 80, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    // Each symbol is 64 wide in a cell of 80, with 8 on either side: x runs 8, 88, 168, 248, and
    // the last symbol ends at 312 of 320.
    int x = 8;
    for (const QStringView name :
         {u"arrow.clockwise", u"checkmark.circle.fill", u"exclamationmark.triangle.fill", u"info.circle"}) {
        const QPixmap symbol = symbols::pixmap(name, QSize(64, 64), Qt::black);
        QVERIFY(!symbol.toImage().isNull());
        painter.drawPixmap(x, 8, symbol);
        x += 80;
    }
    painter.end();
    QVERIFY(sheet.save(shotPath(QStringLiteral("symbols"))));
}

int main(int argc, char** argv)
{
    // Before the first QSettings of the process, which fixes the store's folder.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication app(argc, argv);
    TestSettingsScreenshots test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settingsscreenshots.moc"
