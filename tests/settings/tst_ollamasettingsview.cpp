// The server address pane, shown offscreen, against the shared settings object.
#include "fakeollamaserver.h"
#include "llm_client/ollamaservice.h"
#include "settings/modelsettingsview.h"
#include "settings/ollamasettingsview.h"
#include "settings/store/appsettings.h"
#include "widgets/symbollabel.h"

#include <memory>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {

// A literal of the tests' own: init stores it, and the placeholder, the first example and the
// reset button must show the same address, so a changed default in the application fails here.
const QString defaultURL = QStringLiteral("http://127.0.0.1:11434");

// Reads through a QSettings of its own, so a match shows that the address was written under the
// key ollamaURL and is not just held by AppSettings. A missing key gives an empty string.
QString storedURL()
{
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quenda"),
                    QStringLiteral("Quenda"));
    return store.value(QStringLiteral("ollamaURL")).toString();
}

} // namespace

// The tests drive the pane with keys and clicks, then look at its rows and at the shared
// AppSettings object; saveRules also reads the store. Qt Test calls init and cleanup around each
// test and each data row, so the window is new every time, but AppSettings lives as long as the
// process and keeps its values until something sets them.
class TestOllamaSettingsView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void showsTheStoredAddress();
    void saveEnabledOnlyWithText_data();
    void saveEnabledOnlyWithText();
    void saveRules_data();
    void saveRules();
    void returnInTheFieldSaves();
    void confirmationHidesAfterTheFirstSave();
    void failedSaveHidesConfirmationAtOnce();
    void resetButton();
    void reopeningDiscardsAnUnsavedEdit();
    void examplesAreForReadingOnly();
    void savedAddressServesTheNextRefresh();

private:
    QLineEdit* field() const { return m_pane->findChild<QLineEdit*>(QStringLiteral("urlField")); }
    QPushButton* button(const char* name) const
    {
        return m_pane->findChild<QPushButton*>(QLatin1String(name));
    }
    SymbolLabel* row(const char* name) const { return m_pane->findChild<SymbolLabel*>(QLatin1String(name)); }
    // Asks whether the widget would show if the pane did. Plain isVisible would be false for every
    // row as soon as the window is hidden or another tab is in front.
    bool shown(QWidget* widget) const { return widget->isVisibleTo(m_pane); }
    void typeAndSave(const QString& text);

    std::unique_ptr<QTabWidget> m_window;
    // Not owned: the layout makes the pane a child of the tab's page, and m_window deletes it with
    // the page. Valid from init to cleanup.
    OllamaSettingsView* m_pane = nullptr;
};

void TestOllamaSettingsView::init()
{
    // Set before the pane is built, because the shared object still holds whatever address the
    // last test saved.
    AppSettings::shared().setOllamaURL(defaultURL);
    m_window = std::make_unique<QTabWidget>();
    // Inside a page of its tab, as the settings window holds it.
    auto* page = new QWidget;
    m_pane = new OllamaSettingsView;
    m_pane->setConfirmationDuration(400ms);
    (new QVBoxLayout(page))->addWidget(m_pane);
    m_window->addTab(page, QStringLiteral("General"));
    m_window->addTab(new QWidget, QStringLiteral("Model"));
    m_window->resize(600, 500);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestOllamaSettingsView::cleanup()
{
    m_window.reset();
    m_pane = nullptr;
}

void TestOllamaSettingsView::typeAndSave(const QString& text)
{
    field()->clear();
    QTest::keyClicks(field(), text);
    QCOMPARE(field()->text(), text);
    QTest::mouseClick(button("saveButton"), Qt::LeftButton);
}

void TestOllamaSettingsView::showsTheStoredAddress()
{
    QCOMPARE(field()->text(), defaultURL);
    QCOMPARE(field()->placeholderText(), defaultURL);
    QVERIFY(!shown(row("errorRow")));
    QVERIFY(!shown(row("confirmationRow")));
    // Hidden because the stored address equals the default. The save button is enabled all the
    // same, as it goes by the text being there and not by its having changed.
    QVERIFY(!shown(button("resetButton")));
    QVERIFY(button("saveButton")->isEnabled());
}

void TestOllamaSettingsView::saveEnabledOnlyWithText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("spaces only") << QStringLiteral("    ") << false;
    QTest::newRow("spaces and tabs") << QStringLiteral(" \t ") << false;
    QTest::newRow("address") << QStringLiteral(" http://127.0.0.1:8080") << true;
}

void TestOllamaSettingsView::saveEnabledOnlyWithText()
{
    QFETCH(QString, text);
    QFETCH(bool, enabled);
    // For the empty row keyClicks sends nothing, so the button has to react to clear itself, for
    // which QLineEdit emits textChanged but not textEdited.
    field()->clear();
    QTest::keyClicks(field(), text);
    QCOMPARE(button("saveButton")->isEnabled(), enabled);
}

void TestOllamaSettingsView::saveRules_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stored"); // after a successful save
    QTest::addColumn<QString>("error");  // empty: the save succeeds

    const QString scheme = QStringLiteral("URL must start with http:// or https://");
    QTest::newRow("leading spaces") << QStringLiteral("   http://127.0.0.1:11434") << defaultURL << QString();
    QTest::newRow("other server") << QStringLiteral("https://ollama.example.org ")
                                  << QStringLiteral("https://ollama.example.org") << QString();
    QTest::newRow("capital scheme") << QStringLiteral("HTTP://127.0.0.1:11434") << QString() << scheme;
    QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1:11434") << QString() << scheme;
    QTest::newRow("no host") << QStringLiteral("http://:11434") << QString()
                             << QStringLiteral("Invalid URL format");
}

void TestOllamaSettingsView::saveRules()
{
    QFETCH(QString, text);
    QFETCH(QString, stored);
    QFETCH(QString, error);

    // Start from another stored address so that a save of the default shows.
    const QString before = QStringLiteral("http://10.0.0.9:11434");
    AppSettings::shared().setOllamaURL(before);
    if (!error.isEmpty())
        stored = before;

    typeAndSave(text);
    QCOMPARE(AppSettings::shared().ollamaURL(), stored);
    QCOMPARE(storedURL(), stored);
    // The field keeps what was typed, spaces included.
    QCOMPARE(m_pane->urlText(), text);
    if (error.isEmpty()) {
        QVERIFY(!shown(row("errorRow")));
        QVERIFY(shown(row("confirmationRow")));
        QCOMPARE(row("confirmationRow")->text(),
                 QStringLiteral("Settings saved! Restart the app to apply changes."));
    } else {
        QVERIFY(shown(row("errorRow")));
        QCOMPARE(row("errorRow")->text(), error);
        QCOMPARE(m_pane->errorMessage(), std::optional<QString>(error));
        QVERIFY(!shown(row("confirmationRow")));
    }
}

void TestOllamaSettingsView::returnInTheFieldSaves()
{
    // Being the default button is not enough here: only a QDialog presses its default button on
    // Return, and this window is a plain QTabWidget. The saves below therefore depend on the pane
    // handling the key in the field.
    QVERIFY(button("saveButton")->isDefault());
    field()->clear();
    QTest::keyClicks(field(), QStringLiteral("http://127.0.0.1:8080"));
    QTest::keyClick(field(), Qt::Key_Return);
    QCOMPARE(AppSettings::shared().ollamaURL(), QStringLiteral("http://127.0.0.1:8080"));
    QVERIFY(shown(row("confirmationRow")));

    // A refused address says why, as the button would.
    field()->clear();
    QTest::keyClicks(field(), QStringLiteral("ftp://x"));
    QTest::keyClick(field(), Qt::Key_Enter);
    QVERIFY(shown(row("errorRow")));
    QCOMPARE(AppSettings::shared().ollamaURL(), QStringLiteral("http://127.0.0.1:8080"));

    // Nothing to save: Return does nothing.
    field()->clear();
    QTest::keyClicks(field(), QStringLiteral("   "));
    QVERIFY(!button("saveButton")->isEnabled());
    QTest::keyClick(field(), Qt::Key_Return);
    QCOMPARE(AppSettings::shared().ollamaURL(), QStringLiteral("http://127.0.0.1:8080"));
    QCOMPARE(m_pane->errorMessage(),
             std::optional<QString>(QStringLiteral("URL must start with http:// or https://")));
}

void TestOllamaSettingsView::confirmationHidesAfterTheFirstSave()
{
    // Long enough that a loaded machine's late timers cannot blur which save's timer hid
    // the row: the first one fires a whole second before the second one would.
    const auto duration = 1500ms;
    // A second save must not prolong the confirmation. With the first save at 0 ms and the second
    // at about 500, the row should go at about 1500; a restarted timer would keep it until about
    // 2000.
    const auto betweenSaves = 500ms;
    m_pane->setConfirmationDuration(duration);
    QElapsedTimer sinceFirst;
    typeAndSave(QStringLiteral("http://127.0.0.1:8080"));
    // Started once the click has returned, a little after the save itself, so the reading can fall
    // short of 1500. The check at the end accepts 9/10 of the duration, 1350 ms.
    sinceFirst.start();
    QVERIFY(m_pane->showingSaveConfirmation());

    // The second save comes while the first confirmation is still shown.
    QTest::qWait(int(betweenSaves.count()));
    QVERIFY(m_pane->showingSaveConfirmation());
    QElapsedTimer sinceSecond;
    typeAndSave(QStringLiteral("http://127.0.0.1:8081"));
    sinceSecond.start();
    QVERIFY(m_pane->showingSaveConfirmation());

    QTRY_VERIFY_WITH_TIMEOUT(!shown(row("confirmationRow")), 5000);
    QVERIFY(!m_pane->showingSaveConfirmation());
    // Hidden by the first save's timer: its full time after the first save, before the
    // second save's time had run out.
    QVERIFY2(sinceFirst.elapsed() >= duration.count() * 9 / 10,
             qPrintable(QString::number(sinceFirst.elapsed())));
    // About 1000 ms is expected here. From 1500 on, the reading would no longer tell which save's
    // timer hid the row.
    QVERIFY2(sinceSecond.elapsed() < duration.count(), qPrintable(QString::number(sinceSecond.elapsed())));
}

void TestOllamaSettingsView::failedSaveHidesConfirmationAtOnce()
{
    typeAndSave(QStringLiteral("http://127.0.0.1:8080"));
    QVERIFY(shown(row("confirmationRow")));
    typeAndSave(QStringLiteral("ftp://127.0.0.1:8080"));
    // Checked straight after the click, so the refused save has to hide the row itself instead of
    // leaving it to the 400 ms timer.
    QVERIFY(!shown(row("confirmationRow")));
    QVERIFY(shown(row("errorRow")));
    QCOMPARE(row("errorRow")->text(), QStringLiteral("URL must start with http:// or https://"));
    QCOMPARE(AppSettings::shared().ollamaURL(), QStringLiteral("http://127.0.0.1:8080"));

    // The error stays until a save succeeds.
    typeAndSave(QStringLiteral("http://127.0.0.1:8082"));
    QVERIFY(!shown(row("errorRow")));
    QCOMPARE(m_pane->errorMessage(), std::nullopt);
    QVERIFY(shown(row("confirmationRow")));
}

// The button depends on the stored address, not on the text in the field: it shows while that
// address differs from the default.
void TestOllamaSettingsView::resetButton()
{
    QPushButton* reset = button("resetButton");
    QVERIFY(!shown(reset));

    typeAndSave(QStringLiteral("http://127.0.0.1:8080"));
    QVERIFY(shown(reset));
    typeAndSave(QStringLiteral("ftp://x"));
    QVERIFY(shown(row("errorRow")));

    // Reset fills in the default without saving and leaves the rows as they are.
    QTest::mouseClick(reset, Qt::LeftButton);
    QCOMPARE(field()->text(), defaultURL);
    QCOMPARE(AppSettings::shared().ollamaURL(), QStringLiteral("http://127.0.0.1:8080"));
    QVERIFY(shown(reset));
    QVERIFY(shown(row("errorRow")));

    QTest::mouseClick(button("saveButton"), Qt::LeftButton);
    QCOMPARE(AppSettings::shared().ollamaURL(), defaultURL);
    QVERIFY(!shown(reset));

    // A change made elsewhere shows too.
    AppSettings::shared().setOllamaURL(QStringLiteral("http://127.0.0.1:11434/"));
    // Only a final slash sets this address apart from the default, yet it counts as different. The
    // pane has to follow the shared object here, with no click or reopening to prompt it.
    QVERIFY(shown(reset));
}

void TestOllamaSettingsView::reopeningDiscardsAnUnsavedEdit()
{
    typeAndSave(QStringLiteral("nonsense"));
    QVERIFY(shown(row("errorRow")));
    field()->clear();
    QTest::keyClicks(field(), QStringLiteral("http://edited-but-not-saved:11434"));

    // Away to the other tab and back.
    m_window->setCurrentIndex(1);
    // Coming back shows the pane again, and that is when the field is refilled from the setting.
    m_window->setCurrentIndex(0);
    QCOMPARE(field()->text(), defaultURL);
    // Only the field starts again; the error row stays until a save succeeds.
    QVERIFY(shown(row("errorRow")));

    // Closing the window and opening it again.
    QTest::keyClicks(field(), QStringLiteral("/edited"));
    m_window->hide();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QCOMPARE(field()->text(), defaultURL);
}

void TestOllamaSettingsView::examplesAreForReadingOnly()
{
    QWidget* examples = m_pane->findChild<QWidget*>(QStringLiteral("examplesSection"));
    QVERIFY(examples);
    QStringList texts;
    // Children come in the order they were added, so the list below checks order as well as
    // wording.
    for (const QLabel* label : examples->findChildren<QLabel*>()) {
        texts.append(label->text());
        QCOMPARE(label->textInteractionFlags() & Qt::TextEditable, Qt::TextInteractionFlags());
        if (label->text().startsWith(QLatin1String("http"))) {
            QTest::mouseClick(const_cast<QLabel*>(label), Qt::LeftButton);
            QTest::mouseDClick(const_cast<QLabel*>(label), Qt::LeftButton);
        }
    }
    QCOMPARE(texts, (QStringList{"Examples", "Local (default)", defaultURL, "Custom port",
                                 "http://127.0.0.1:8080", "Remote server", "http://192.168.1.100:11434"}));
    QCOMPARE(field()->text(), defaultURL);
}

void TestOllamaSettingsView::savedAddressServesTheNextRefresh()
{
    FakeOllamaServer server;
    QVERIFY(server.listen());
    server.addModel(QStringLiteral("llama3.2:latest"), QStringList{"completion", "tools"});

    typeAndSave(QStringLiteral("  ") + server.baseUrl());
    QCOMPARE(AppSettings::shared().ollamaURL(), server.baseUrl());

    QNetworkAccessManager network;
    // Built after the save and handed no address, so it has to take the new one from the shared
    // settings. Showing it is what starts the refresh.
    ModelSettingsView models(&network);
    models.show();
    QTRY_COMPARE(models.ollamaService().availableModels().size(), 1);
    QCOMPARE(server.requestsTo("/api/tags").size(), 1);
    QCOMPARE(models.ollamaService().modelError(), std::nullopt);
}

// A main of its own, since the environment must be set before the tests touch the settings. Where
// QSettings follows XDG_CONFIG_HOME, the temporary folder keeps the user's own settings out of the
// run.
int main(int argc, char** argv)
{
    // Before the first QSettings of the process, which fixes the store's folder.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication app(argc, argv);
    TestOllamaSettingsView test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ollamasettingsview.moc"
