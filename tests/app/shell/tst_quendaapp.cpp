/*
 * Drives the program's real windows, menus, dialogs and command line within one process, with a
 * fake HTTP server in the place of the records service. A test usually builds a MainWindow or a
 * whole QuendaApp, gives it an address directly or through the environment, triggers actions as a
 * user would, and reads back widgets, server requests and console lines. The stored settings, the
 * environment and the application's icon and translators are shared by all tests in the process.
 * Tests that change them therefore put them back or clear them, and tests that depend on an empty
 * value clear it first. Much of the work finishes in the event loop, so a plain check after a call
 * says that something has happened already, and a QTRY check allows it to come later.
 */
#include "app/model.h"
#include "app/shell/aboutdialog.h"
#include "app/shell/mainwindow.h"
#include "app/shell/qttranslations.h"
#include "app/shell/quendaapp.h"
#include "app/shell/recordsservicelocator.h"
#include "app/shell/settingsview.h"
#include "app/shell/settingswindow.h"
#include "candidates/candidatedetailuiview.h"
#include "candidates/contentview.h"
#include "candidates/logoview.h"
#include "candidates/recordsservicenotice.h"
#include "consolecapture.h"
#include "fakehttpserver.h"
#include "intake/intakestate.h"
#include "intake/resumeintake.h"
#include "intake/resumequeue.h"
#include "llm_client/networkmanagerpool.h"
#include "llm_client/ollamaservice.h"
#include "records_client/apirequest.h"
#include "search/searchcontroller.h"
#include "search/searchresultdetailuiview.h"
#include "search/searchresultlist.h"
#include "search/searchuiview.h"
#include "settings/modelsettingsview.h"
#include "settings/ollamasettingsview.h"
#include "settings/store/appsettings.h"
#include "widgets/segmentedcontrol.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QSplitter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <sys/stat.h>

// QTest::addColumn accepts only types known to the meta-type system, and the action column holds
// this enum. The macro has to stand outside any namespace and before the first use.
Q_DECLARE_METATYPE(QuendaApp::CommandLine::Action)

namespace {

// The list reply of a service that holds one résumé, Ana's.
const QByteArray oneCandidateList =
    R"({"response":[{"name":"Ana","profession":"P","email":"ana@correo.es","summarizedText":"S",)"
    R"("jsonCVData":{"gender":"Femenino","softSkills":[],"techSkills":[],"languages":[]}}]})";

} // namespace

class TestQuendaApp : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void commandLine_data();
    void commandLine();
    void mainWindowAndMenus();
    void aboutDialog();
    void openCommandTakesInTheChosenFile();
    void smallestWindowShowsTheWholeTabControl();
    void firstRunFitsSixResultRows();
    void sizePlaceAndSplitterAreRemembered();
    void qtSpeaksSpanish();
    void settingsWindow();
    void settingsWindowClosesWithItsKeys_data();
    void settingsWindowClosesWithItsKeys();
    void settingsViewTakesPanes();
    void startsWithTheConfiguredService();
    void windowMakesTheModelOnceShownAndTold();
    void noRecordsServiceMeansNoAddress();
    void startsWithoutAServiceWhenTheLocalOneCannotStart();
    void commandLineResumeIsTakenIn();
    void alertTakesTheKeyboardAfterAHandOver();
    void quittingDuringAQueueAsks();
    void filesNoResumeCanBeAreRefused_data();
    void filesNoResumeCanBeAreRefused();
};

void TestQuendaApp::initTestCase()
{
    // Runs once, before the first test, so that all of them work under the program's own names.
    QuendaApp::setApplicationNames();
}

void TestQuendaApp::commandLine_data()
{
    using Action = QuendaApp::CommandLine::Action;
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Action>("action");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("files");
    // Only the beginning of the help is fixed here, since commandLine compares output as a prefix.
    // The list of options after it can grow without touching these rows.
    const QString usage = QStringLiteral("Usage: quenda [options] [resume.pdf...]");
    QTest::newRow("nothing") << QStringList{"quenda"} << Action::run << 0 << ""
                             << "" << QStringList{};
    QTest::newRow("--help") << QStringList{"quenda", "--help"} << Action::exit << 0 << usage << ""
                            << QStringList{};
    QTest::newRow("-h") << QStringList{"quenda", "-h"} << Action::exit << 0 << usage << "" << QStringList{};
    QTest::newRow("--version") << QStringList{"quenda", "--version"} << Action::exit << 0 << "quenda 0.1.0\n"
                               << "" << QStringList{};
    // A mistake in the arguments gives exit code 2 and text for the error channel, with nothing in
    // the normal output. Asking for help is no mistake and gives 0.
    QTest::newRow("unknown long") << QStringList{"quenda", "--records"} << Action::exit << 2 << ""
                                  << "quenda: Unknown option 'records'." << QStringList{};
    // This row looks at another part of the message, the hint that follows the complaint, which
    // commandLine can do because it searches the error text.
    QTest::newRow("unknown short") << QStringList{"quenda", "-x"} << Action::exit << 2 << ""
                                   << "Try 'quenda --help' for more information." << QStringList{};
    // The values "offscreen" and "Fusion" belong to the options before them. Taken for plain
    // arguments they would turn up as résumés, hence the empty list of files.
    QTest::newRow("Qt's own options")
        << QStringList{"quenda", "-platform", "offscreen", "-style", "Fusion"} << Action::run << 0 << ""
        << "" << QStringList{};
    // The test makes no such file: the parser passes paths on as given and leaves it to the intake
    // to find out what they are.
    QTest::newRow("a résumé") << QStringList{"quenda", "/tmp/cv.pdf"} << Action::run << 0 << ""
                              << "" << QStringList{"/tmp/cv.pdf"};
}

void TestQuendaApp::commandLine()
{
    using Action = QuendaApp::CommandLine::Action;
    QFETCH(QStringList, arguments);
    QFETCH(Action, action);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QFETCH(QString, error);
    QFETCH(QStringList, files);
    const QuendaApp::CommandLine parsed = QuendaApp::parseCommandLine(arguments);
    QCOMPARE(parsed.action, action);
    QCOMPARE(parsed.exitCode, exitCode);
    // An empty expectation is strict and demands no output at all; otherwise the text need only
    // start as expected. The error below is handled alike, but may contain the expected part
    // anywhere.
    QVERIFY2(output.isEmpty() ? parsed.output.isEmpty() : parsed.output.startsWith(output),
             qPrintable(parsed.output));
    QVERIFY2(error.isEmpty() ? parsed.error.isEmpty() : parsed.error.contains(error),
             qPrintable(parsed.error));
    QCOMPARE(parsed.files, files);
}

void TestQuendaApp::mainWindowAndMenus()
{
    QuendaApp app;
    MainWindow* window = app.mainWindow();
    QCOMPARE(window->windowTitle(), QStringLiteral("Quenda"));
    QCOMPARE(window->objectName(), QStringLiteral("main"));
    QCOMPARE(window->centralWidget(), window->contentView());

    // As on GNOME and KDE, every menu and item with a mnemonic of its own.
    const QList<QAction*> menus = window->menuBar()->actions();
    QStringList titles;
    for (QAction* menu : menus)
        titles << menu->text();
    QCOMPARE(titles, (QStringList{"&Archivo", "&Editar", "&Ver", "Ay&uda"}));
    QCOMPARE(menus.at(0)->menu(), window->fileMenu());
    QCOMPARE(menus.at(1)->menu(), window->editMenu());
    QCOMPARE(menus.at(2)->menu(), window->viewMenu());
    QCOMPARE(menus.at(3)->menu(), window->helpMenu());
    // The expected texts of each menu from top to bottom. An empty string is a separator, so the
    // grouping is checked along with the order.
    const QList<QStringList> items{{"&Abrir currículums...", "&Importar carpeta...", "", "&Salir"},
                                   {"&Eliminar", "", "&Preferencias..."},
                                   {"&Actualizar"},
                                   {"&Acerca de Quenda..."}};
    // Returns the letter after the ampersand in lower case, as "Ay&uda" gives u, or a null QChar
    // if there is no ampersand. An ampersand must not be the last character, since the one after
    // it is read.
    auto mnemonic = [](const QString& text) {
        const qsizetype at = text.indexOf(QLatin1Char('&'));
        return at < 0 ? QChar() : text.at(at + 1).toLower();
    };
    QSet<QChar> menuKeys;
    for (int m = 0; m < menus.size(); ++m) {
        // Letters must differ within the menu bar and, further down, within one menu, but may
        // return in another. The bar uses a, e, v and u, while "&Abrir" and "&Actualizar" can both
        // have a.
        QVERIFY(!menuKeys.contains(mnemonic(titles.at(m))));
        menuKeys.insert(mnemonic(titles.at(m)));
        QStringList texts;
        QSet<QChar> keys;
        for (QAction* action : menus.at(m)->menu()->actions()) {
            texts << action->text();
            // A separator has been added to the texts already, which keeps the positions right,
            // but it has no letter to check.
            if (action->isSeparator())
                continue;
            const QChar key = mnemonic(action->text());
            QVERIFY2(!key.isNull() && !keys.contains(key), qPrintable(action->text()));
            keys.insert(key);
        }
        QCOMPARE(texts, items.at(m));
    }
    QCOMPARE(window->openAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    QCOMPARE(window->quitAction()->shortcuts(), QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_Q)});
    QVERIFY(!window->settingsAction()->shortcuts().isEmpty());
    QCOMPARE(window->settingsAction()->shortcuts(), MainWindow::preferencesShortcuts());
    // value(0) gives an empty key sequence for an empty list, so a missing shortcut fails the
    // comparison instead of stopping the program.
    QCOMPARE(window->contentView()->refreshAction()->shortcuts().value(0), QKeySequence(Qt::Key_F5));
    // The menus hold the very actions of the content view, not copies. Their enabled state and
    // shortcuts thus cannot drift apart.
    QCOMPARE(window->editMenu()->actions().at(0), window->contentView()->deleteAction());
    QCOMPARE(window->viewMenu()->actions().at(0), window->contentView()->refreshAction());
    QCOMPARE(window->aboutAction()->menuRole(), QAction::AboutRole);

    // Made only when first opened.
    QVERIFY(!app.aboutDialog());
    QVERIFY(!app.settingsWindow());
}

void TestQuendaApp::openCommandTakesInTheChosenFile()
{
    // A home of its own, with a documents folder.
    QTemporaryDir home;
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral("Documents")));
    const QByteArray realHome = qgetenv("HOME");
    // QStandardPaths works out the documents folder from HOME, so the result does not depend on
    // the account that runs the tests.
    qputenv("HOME", home.path().toLocal8Bit());
    // A failing QVERIFY or QCOMPARE returns from the function at once; the guard restores HOME on
    // that path too.
    const auto restoreHome = qScopeGuard([&realHome] { qputenv("HOME", realHome); });
    // The stored folder outlives a window, and any folder left there would win over the documents
    // folder expected below.
    AppSettings::shared().setLastResumeFolder(QString());

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cv.pdf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4 elegido");
    file.close();

    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy dropped(window.contentView(), &ContentView::pdfDropped);
    window.openAction()->trigger();
    // Not waited for: the command returns with the dialog open, window-modal.
    QFileDialog* dialog = window.openDialog();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFiles);
    QCOMPARE(dialog->nameFilters(), QStringList{QStringLiteral("Documentos PDF (*.pdf)")});
    // No folder used yet: the documents folder.
    QCOMPARE(QDir(dialog->directory()).absolutePath(),
             QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).absolutePath());
    window.openAction()->trigger(); // no second dialog
    QCOMPARE(window.findChildren<QFileDialog*>().size(), 1);

    dialog->selectFile(path);
    // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the file
    // dialog's own version still runs and reports the selected file.
    static_cast<QDialog*>(dialog)->accept();
    // The dialog names only a path, and the content of the file arrives later with this signal.
    QTRY_COMPARE(dropped.size(), 1);
    QCOMPARE(dropped.at(0).at(0).toByteArray(), QByteArray("%PDF-1.4 elegido"));
    QTRY_VERIFY(!window.openDialog());

    // Cancelled: nothing taken in. The dialog starts where the last résumé came from,
    // also in the next run.
    window.openAction()->trigger();
    QCOMPARE(QDir(window.openDialog()->directory()).absolutePath(), QFileInfo(path).absolutePath());
    // A new AppSettings object reads what has been stored, so this checks more than a value kept
    // in the shared object.
    QCOMPARE(AppSettings(nullptr).lastResumeFolder(), QFileInfo(path).absolutePath());
    window.openDialog()->reject();
    // Reading is not immediate, so a file taken in by mistake would need this moment to be
    // noticed.
    QTest::qWait(30);
    QCOMPARE(dropped.size(), 1);
    QVERIFY(!window.contentView()->resumeQueue()->isRunning());

    // Several chosen at once: a queue of them, in the order chosen.
    const QString second = dir.filePath(QStringLiteral("otro.pdf"));
    QVERIFY(QFile::copy(path, second));
    window.openAction()->trigger();
    // What the dialog says when two files are chosen in it.
    Q_EMIT window.openDialog()->filesSelected({path, second});
    // The queue works from paths and keeps the order of the list. With a single file there is no
    // queue, as the first part of this test shows through pdfDropped.
    const ResumeQueue* queue = window.contentView()->resumeQueue();
    QTRY_VERIFY(queue->isRunning());
    QCOMPARE(queue->count(), 2);
    QCOMPARE(queue->entries().at(0).path, path);
    QCOMPARE(queue->entries().at(1).path, second);
}

void TestQuendaApp::smallestWindowShowsTheWholeTabControl()
{
    FakeHttpServer server;
    QVERIFY(server.listen());
    server.route("GET", "/curriculums", FakeReply::json(200, oneCandidateList));
    // Selecting the candidate may ask for the PDF as well; an empty file is enough, since only the
    // layout matters here.
    server.route("GET", "/curriculums/ana@correo.es/file", FakeReply::json(200, R"({"file":[]})"));
    MainWindow window;
    // If the whole window could shrink to the width of the sidebar, nothing would be left for the
    // tabs.
    QVERIFY(window.minimumWidth() > ContentView::sidebarMinimumWidth);
    window.resize(window.minimumSize());
    window.setRecordsServiceURL(server.baseUrl());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(window.model()->dbRecords().size(), 1);
    // The detail view is there only once a record is selected, so the list has to be loaded first.
    window.model()->setSelectedDBRecord(window.model()->dbRecords().first());
    CandidateDetailUIView* detail = window.contentView()->detailView();
    QVERIFY(detail);
    QApplication::processEvents();
    // The layout could have pushed the window beyond its minimum to make room, and then the checks
    // below would prove nothing about the smallest size.
    QCOMPARE(window.size(), window.minimumSize());

    // The main tabs and the tabs of the pages under them, each whole inside the window.
    const QList<QWidget*> tabs{static_cast<QWidget*>(detail->mainTabs()),
                               static_cast<QWidget*>(detail->extractTabs()),
                               static_cast<QWidget*>(detail->correoTabs())};
    // The numbers 0 to 3 are turned into the page enum, so all four pages get a turn and a failure
    // names the page.
    for (int page = 0; page < 4; ++page) {
        detail->setMainTagType(mainTagTypes(page));
        QApplication::processEvents();
        for (QWidget* control : tabs) {
            // The inner tabs belong to certain pages and are hidden on the others, where their
            // geometry has no meaning.
            if (!control->isVisible())
                continue;
            // The position is taken in window coordinates so that it can be compared with the
            // window's rectangle. In a window 700 wide, a control at x 500 with a width of 250
            // would end at 750 and fail.
            const QRect inWindow(control->mapTo(&window, QPoint(0, 0)), control->size());
            QVERIFY2(window.rect().contains(inWindow), qPrintable(QString::number(page)));
            // Being inside is not enough, because a layout can also squeeze a control until its
            // labels are cut off.
            QVERIFY(control->width() >= control->sizeHint().width());
            // A control may lie within the window and still reach beyond the detail view, whose
            // edge would cut it off.
            const QRect inDetail(control->mapTo(detail, QPoint(0, 0)), control->size());
            QVERIFY(detail->rect().contains(inDetail));
        }
    }
    QVERIFY(window.contentView()->splitter()->widget(0)->width() >= ContentView::sidebarMinimumWidth);
}

void TestQuendaApp::firstRunFitsSixResultRows()
{
    FakeHttpServer server;
    QVERIFY(server.listen());
    server.route("GET", "/curriculums", FakeReply::json(200, oneCandidateList));
    QList<QJsonValue> rows;
    // Eight results are more than the window is meant to show, so the list really has to scroll
    // and the visible part is a true measure.
    for (int i = 0; i < 8; ++i)
        rows.append(QJsonObject{{"name", QStringLiteral("Candidata %1").arg(i)},
                                {"profession", "P"},
                                {"email", QStringLiteral("c%1@x.com").arg(i)},
                                {"summarizedText", "S"},
                                {"invitationMail", "I"},
                                {"jsonCVData", QJsonObject{{"gender", "Femenino"},
                                                           {"softSkills", QJsonArray{}},
                                                           {"techSkills", QJsonArray{}},
                                                           {"languages", QJsonArray{}}}},
                                {"score", 100}});
    server.route(
        "POST", "/curriculums/search",
        FakeReply::json(200, QJsonDocument(QJsonObject{{"sql", "x"},
                                                       {"result", QJsonArray::fromVariantList(QVariantList(
                                                                      rows.begin(), rows.end()))}})
                                 .toJson()));
    // A stored geometry counts as an earlier run, so it is cleared for the window to be a first
    // one.
    AppSettings::shared().setMainWindowGeometry({});
    MainWindow window;
    // On a large screen: the room a search with six rows needs, not the whole screen.
    const QSize size = window.firstRunSize(QSize(2560, 1440));
    // Eighty per cent of 1440 is 1152, and the height must stay below that: it comes from the
    // needs of the content and not from the share of the screen. The width may reach its limit of
    // 2048.
    QVERIFY(size.height() < 1440 * 8 / 10);
    QVERIFY(size.width() <= 2560 * 8 / 10);
    // On a small one: 80 % of it, or the window's minimum.
    QCOMPARE(window.firstRunSize(QSize(1000, 700)).height(), std::max(560, window.minimumHeight()));

    // Set by hand to the size for the large screen, as the screen the tests run on may be smaller
    // and would lead to another size.
    window.resize(size);
    window.setRecordsServiceURL(server.baseUrl());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(window.model()->dbRecords().size(), 1);
    window.contentView()->chooseSearch();
    auto* pane = qobject_cast<SearchUIView*>(window.contentView()->searchPane());
    QVERIFY(pane);
    // The spy has to exist before the click, otherwise an early result would be missed.
    QSignalSpy landed(pane->controller(), &SearchController::resultsChanged);
    pane->searchButton()->click();
    QVERIFY(landed.wait(5000));
    QApplication::processEvents();
    SearchResultList* list = pane->resultList();
    QCOMPARE(list->rowCount(), 8);
    for (int row = 0; row < MainWindow::firstRunResultRows; ++row) {
        // A row may have no widget, so the pointer is checked before its geometry is used.
        SearchResultDetailUIView* shown = list->rowView(row);
        QVERIFY2(shown, qPrintable(QString::number(row)));
        // Measured against the viewport and not the list: a row that is scrolled out or half
        // covered fails, even though it exists.
        const QRect inViewport(shown->mapTo(list->viewport(), QPoint(0, 0)), shown->size());
        QVERIFY2(list->viewport()->rect().contains(inViewport), qPrintable(QString::number(row)));
    }
}

void TestQuendaApp::sizePlaceAndSplitterAreRemembered()
{
    QByteArray splitter;
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.resize(1234, 777);
        window.move(40, 30);
        window.contentView()->splitter()->setSizes({420, 800});
        QApplication::processEvents();
        // Taken after the pending layout work, so that it is the state the window will store when
        // it closes.
        splitter = window.contentView()->splitter()->saveState();
        window.close(); // closing keeps them
    }
    const AppSettings stored(nullptr); // as the next run reads them
    QVERIFY(!stored.mainWindowGeometry().isEmpty());
    QCOMPARE(stored.mainWindowSplitter(), splitter);
    MainWindow again;
    // The size is right before the window is shown, so it is restored on construction and does not
    // jump on the screen.
    QCOMPARE(again.size(), QSize(1234, 777));
    again.show();
    QVERIFY(QTest::qWaitForWindowExposed(&again));
    QCOMPARE(again.contentView()->splitter()->sizes().at(0), 420);

    // Quitting closes no window: QuendaApp keeps them as it goes.
    {
        QuendaApp quenda;
        quenda.mainWindow()->resize(1111, 666);
    }
    // A temporary window is enough here, since the constructor alone applies what was stored.
    QCOMPARE(MainWindow().size(), QSize(1111, 666));
    // Cleared for the tests that follow, which would otherwise open their windows at this size and
    // with this splitter.
    AppSettings::shared().setMainWindowGeometry({});
    AppSettings::shared().setMainWindowSplitter({});
}

void TestQuendaApp::qtSpeaksSpanish()
{
    // A null result means that the translation could not be loaded, and the message names the
    // package to install.
    QTranslator* translator = qttranslations::installSpanish(nullptr);
    QVERIFY2(translator, "qt6-translations-l10n is not installed");
    const QString del = QKeySequence(Qt::Key_Delete).toString(QKeySequence::NativeText);
    QVERIFY2(del.startsWith(QStringLiteral("Supr")), qPrintable(del)); // "Supr" or "Suprimir"
    QDialogButtonBox buttons(QDialogButtonBox::Cancel | QDialogButtonBox::Save);
    // The ampersand marks the keyboard letter and may sit at different places in the translation,
    // so it is taken out before comparing.
    QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&')),
             QStringLiteral("Cancelar"));
    QCOMPARE(buttons.button(QDialogButtonBox::Save)->text().remove(QLatin1Char('&')),
             QStringLiteral("Guardar"));
    // Taken off the application before it is deleted. The last check shows that key names are
    // English again, which other tests in this process may rely on.
    QCoreApplication::removeTranslator(translator);
    delete translator;
    QCOMPARE(QKeySequence(Qt::Key_Delete).toString(QKeySequence::NativeText), QStringLiteral("Del"));
}

void TestQuendaApp::aboutDialog()
{
    QuendaApp app;
    app.mainWindow()->aboutAction()->trigger();
    AboutDialog* about = app.aboutDialog();
    QVERIFY(about);
    QVERIFY(about->isVisible());
    QCOMPARE(about->nameLabel()->text(), QStringLiteral("Quenda"));
    QCOMPARE(about->versionLabel()->text(), QStringLiteral("Versión 0.1.0"));
    QVERIFY(!about->iconLabel()->pixmap().isNull());
    // The windows' own icon, whatever it is.
    {
        // A plain red icon cannot be confused with the program's own, and any pixel of it will do
        // for the comparison.
        QPixmap red(64, 64);
        red.fill(Qt::red);
        const QIcon before = QApplication::windowIcon();
        QApplication::setWindowIcon(QIcon(red));
        const AboutDialog other(app.mainWindow());
        QCOMPARE(other.iconLabel()->pixmap().toImage().pixelColor(10, 10), QColor(Qt::red));
        // The window icon belongs to the whole application, so the earlier one is put back for the
        // windows that come later.
        QApplication::setWindowIcon(before);
    }
    QCOMPARE(about->creditsLabel()->text(), AboutDialog::creditsText);
    QVERIFY(about->creditsLabel()->font().bold());
    QVERIFY(about->creditsLabel()->font().pointSizeF() < QApplication::font().pointSizeF());
    QCOMPARE(about->rightsLabel()->text(), AboutDialog::rightsText);
    QVERIFY(!about->rightsLabel()->text().contains(QLatin1Char('\n')));
    about->close();
    // The dialog is kept when it is closed: the second trigger shows the same object again.
    app.mainWindow()->aboutAction()->trigger();
    QCOMPARE(app.aboutDialog(), about);
}

void TestQuendaApp::settingsWindow()
{
    QuendaApp app;
    app.mainWindow()->settingsAction()->trigger();
    SettingsWindow* window = app.settingsWindow();
    SettingsView* view = app.settingsView();
    QVERIFY(window && view);
    QVERIFY(window->isVisible());
    QCOMPARE(view->count(), 2);
    QCOMPARE(view->tabText(0), QStringLiteral("General"));
    QCOMPARE(view->tabText(1), QStringLiteral("Model"));
    QVERIFY(!view->tabIcon(0).isNull());
    QVERIFY(!view->tabIcon(1).isNull());
    QCOMPARE(view->currentIndex(), 0);
    QCOMPARE(view->size(), QSize(600, 500));
    QCOMPARE(window->size(), QSize(600, 500));
    QCOMPARE(view->generalTab()->findChildren<OllamaSettingsView*>().size(), 1);
    QCOMPARE(view->modelTab()->findChildren<ModelSettingsView*>().size(), 1);

    // One title in the task bar, in English, whatever the tab.
    QCOMPARE(window->windowTitle(), QStringLiteral("Quenda Settings"));
    view->setCurrentIndex(1);
    QCOMPARE(window->windowTitle(), QStringLiteral("Quenda Settings"));
    window->close();
    // The window was closed on the second tab. Opening it from the menu brings back the same
    // object but starts on the first tab.
    app.mainWindow()->settingsAction()->trigger();
    QCOMPARE(app.settingsWindow(), window);
    QCOMPARE(view->currentIndex(), 0);

    // Opened from the first steps beside the logo: on the models' tab.
    window->close();
    // The button sits in the main window, which has to be on screen for a real mouse click to
    // reach it.
    app.mainWindow()->show();
    QTest::mouseClick(app.mainWindow()->contentView()->logoView()->modelSettingsButton(), Qt::LeftButton);
    QVERIFY(window->isVisible());
    QCOMPARE(view->currentIndex(), int(SettingsView::model));
    app.mainWindow()->settingsAction()->trigger(); // open already: stays where it is
    QCOMPARE(view->currentIndex(), int(SettingsView::model));
}

void TestQuendaApp::settingsWindowClosesWithItsKeys_data()
{
    QTest::addColumn<QKeySequence>("key");
    QTest::newRow("Esc") << QKeySequence(Qt::Key_Escape);
    QTest::newRow("Ctrl+W") << QKeySequence(Qt::CTRL | Qt::Key_W);
}

void TestQuendaApp::settingsWindowClosesWithItsKeys()
{
    QFETCH(QKeySequence, key);
    QuendaApp app;
    // Opens the settings on the models' tab, where the button used below is visible and can take
    // the focus.
    app.showModelSettings();
    SettingsWindow* window = app.settingsWindow();
    window->activateWindow();
    // Key presses and focus depend on the active window, so nothing is sent before the window
    // system has confirmed it.
    QVERIFY(QTest::qWaitForWindowActive(window));
    // From wherever the focus is in the window, the model pane's button here.
    QWidget* focus = window->findChild<QPushButton*>(QStringLiteral("refreshButton"));
    QVERIFY(focus);
    focus->setFocus();
    QTest::keySequence(window, key);
    QTRY_VERIFY(!window->isVisible());
    QVERIFY(app.mainWindow()); // the program goes on
}

void TestQuendaApp::settingsViewTakesPanes()
{
    SettingsView view;
    auto* first = new QLabel(QStringLiteral("uno"));
    view.setGeneralPane(first);
    // The tab becomes the parent of the pane and with that its owner, which is why the labels made
    // with new are not deleted here.
    QCOMPARE(first->parentWidget(), view.generalTab());
    // A QPointer turns null when its object is destroyed, so the end of the replaced pane can be
    // seen without touching freed memory. The check allows for a deletion that waits for the event
    // loop.
    QPointer<QLabel> replaced(first);
    view.setGeneralPane(new QLabel(QStringLiteral("dos")));
    QTRY_VERIFY(!replaced);
    view.setModelPane(new QLabel(QStringLiteral("tres")));
    QCOMPARE(view.modelTab()->findChildren<QLabel*>().size(), 1);
    QCOMPARE(view.size(), QSize(600, 500));

    // The window's model pane sends its detail requests over network managers the
    // window holds, enough of them for all to be under way at once.
    SettingsWindow window;
    auto* models = window.findChild<ModelSettingsView*>();
    QVERIFY(models);
    QVERIFY(models->ollamaService().detailNetworks());
    // With the window as parent, the network managers live as long as the pane that uses them has
    // its window.
    QCOMPARE(models->ollamaService().detailNetworks()->parent(), &window);
}

void TestQuendaApp::startsWithTheConfiguredService()
{
    FakeHttpServer server;
    QVERIFY(server.listen());
    server.route("GET", "/curriculums", FakeReply::json(200, oneCandidateList));
    // Set before the application object is made and removed after start(), so the program has its
    // values by then and later tests do not inherit them.
    qputenv("QUENDA_RECORDS_URL", server.baseUrl().toUtf8());
    qputenv("QUENDA_RECORDS_TOKEN", "team-token-0123456789");
    QuendaApp app;
    app.start();
    qunsetenv("QUENDA_RECORDS_URL");
    qunsetenv("QUENDA_RECORDS_TOKEN");
    QVERIFY(app.mainWindow()->isVisible());
    QTRY_VERIFY(app.mainWindow()->contentView()->model());
    QTRY_COMPARE(app.mainWindow()->contentView()->model()->dbRecords().size(), 1);
    // The team token travels with the very first request, so it must be known to the client before
    // the list is loaded. The fake server keeps header names in lower case.
    QCOMPARE(server.requestsTo("GET", "/curriculums").first().headers.value("authorization"),
             QByteArray("Bearer team-token-0123456789"));
    QVERIFY(!app.recordsService()->localService());
    // Each top-level widget of this class adds 1. A second main window, from this start or left
    // over from an earlier test, would make the sum 2.
    int mainWindows = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        mainWindows += qobject_cast<MainWindow*>(widget) != nullptr;
    QCOMPARE(mainWindows, 1);
}

void TestQuendaApp::windowMakesTheModelOnceShownAndTold()
{
    FakeHttpServer server;
    QVERIFY(server.listen());
    server.route("GET", "/curriculums", FakeReply::json(200, R"({"response":[]})"));

    // Told first, shown later: nothing is made before the view is on screen.
    MainWindow window;
    window.setRecordsServiceURL(server.baseUrl());
    // Gives a request that was sent too early the time to reach the server.
    QTest::qWait(30);
    QVERIFY(!window.model());
    QVERIFY(!window.ollamaService());
    QVERIFY(server.requests().isEmpty());
    window.show();
    // Checked right after show(), so the model and its clients are made during that call and not
    // at some later turn of the event loop.
    QVERIFY(window.model());
    QVERIFY(window.ollamaService());
    QCOMPARE(window.contentView()->model(), window.model());
    QCOMPARE(window.contentView()->api(), window.api());
    QCOMPARE(window.contentView()->ollamaService(), window.ollamaService());
    QCOMPARE(window.api()->recordsServiceURL(), server.baseUrl());
    QTRY_COMPARE(server.requestsTo("GET", "/curriculums").size(), 1);
    QVERIFY(!window.contentView()->recordsServiceNotice()->isVisible());

    // Shown first, told later: the language-model client at once, the model then.
    MainWindow other;
    other.show();
    QVERIFY(other.ollamaService());
    QVERIFY(!other.model());
    other.setRecordsServiceURL(server.baseUrl(), "first-local-token-0123");
    QVERIFY(other.model());
    // Both windows talk to the same server, so its count goes on: one request from the first
    // window, one from this.
    QTRY_COMPARE(server.requestsTo("GET", "/curriculums").size(), 2);
    QCOMPARE(server.requestsTo("GET", "/curriculums").last().headers.value("authorization"),
             QByteArray("Bearer first-local-token-0123"));

    // Told again, as after a restart of the local service: the same model and
    // client follow the new address and its new token; nothing is loaded again.
    Model* model = other.model();
    // A changed address must not replace the model, because views hold on to it. The wait and the
    // unchanged count of 2 show that no reload goes to the old address either.
    other.setRecordsServiceURL(QStringLiteral("http://127.0.0.1:1"), "second-local-token-456");
    QCOMPARE(other.model(), model);
    QCOMPARE(other.api()->recordsServiceURL(), QStringLiteral("http://127.0.0.1:1"));
    QTest::qWait(30);
    QCOMPARE(server.requestsTo("GET", "/curriculums").size(), 2);
    other.setRecordsServiceURL(server.baseUrl(), "third-local-token-789");
    // A deletion serves as the next call, to see which token it carries. No reply is prepared for
    // it, since only the arrival and the header are looked at.
    other.api()->deleteResume(QStringLiteral("ana@correo.es"));
    QTRY_COMPARE(server.requestsTo("DELETE", "/curriculums/ana@correo.es").size(), 1);
    QCOMPARE(server.requestsTo("DELETE", "/curriculums/ana@correo.es").first().headers.value("authorization"),
             QByteArray("Bearer third-local-token-789"));
}

void TestQuendaApp::noRecordsServiceMeansNoAddress()
{
    FakeHttpServer server;
    QVERIFY(server.listen());
    server.route("GET", "/curriculums", FakeReply::json(200, R"({"response":[]})"));
    server.route("DELETE", "/curriculums/ana@correo.es", FakeReply::empty(204));
    ConsoleCapture console;
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // An empty address is an answer too: the window makes its model with it, and the failed load
    // and the notice are there when the call returns.
    window.setRecordsServiceURL(QString());

    // The list load fails before anything is sent, with the model's usual lines.
    QCOMPARE(console.lines(), (QStringList{QStringLiteral("❌ Failed to load resumes from API"),
                                           QStringLiteral("❌ Error type: responseProblem")}));
    RecordsServiceNotice* notice = window.contentView()->recordsServiceNotice();
    QVERIFY(notice->isVisible());
    QCOMPARE(notice->text(), QStringLiteral("El servicio de registros no está disponible"));
    QVERIFY(!notice->accessibleName().isEmpty());

    // Filled by the callback, and left empty if the fetch were to succeed. It is compared right
    // after the call, so the error has to arrive before fetchPDF returns.
    std::optional<APIError> fetched;
    window.api()->fetchPDF(QStringLiteral("ana@correo.es"), [&](auto result) {
        fetched = result ? std::nullopt : std::optional<APIError>(result.error());
    });
    QCOMPARE(fetched, std::optional<APIError>(APIError::responseProblem)); // at once
    window.api()->deleteResume(QStringLiteral("ana@correo.es"));
    QCOMPARE(console.lines().last(), QStringLiteral("Failure! Record could not be deleted"));

    // The service comes (back): the notice goes, the list is asked for there, and
    // calls reach it.
    window.setRecordsServiceURL(server.baseUrl());
    QVERIFY(!notice->isVisible());
    window.api()->deleteResume(QStringLiteral("ana@correo.es"));
    QTRY_COMPARE(server.requestsTo("DELETE", "/curriculums/ana@correo.es").size(), 1);
    QTRY_VERIFY(console.lines().contains(QStringLiteral("Resume deleted successfully from database")));
    QTRY_COMPARE(window.model()->loadState(), Model::LoadState::loaded);
    // The load without an address sent nothing, so the single request here is the one made for the
    // new address.
    QCOMPARE(server.requestsTo("GET", "/curriculums").size(), 1);
    QVERIFY(!notice->isVisible());
}

void TestQuendaApp::startsWithoutAServiceWhenTheLocalOneCannotStart()
{
    // No address configured, and no quenda-records beside this test's executable.
    QVERIFY(qEnvironmentVariableIsEmpty("QUENDA_RECORDS_URL"));
    ConsoleCapture console;
    QuendaApp app;
    app.start();
    RecordsServiceNotice* notice = app.mainWindow()->contentView()->recordsServiceNotice();
    QTRY_VERIFY(notice->isVisible());
    QVERIFY(app.mainWindow()->api()->recordsServiceURL().isEmpty());
    // The order of the lines follows the cause: first the service that cannot start, then the list
    // load that fails for want of an address. value(0) copes with an empty console.
    QCOMPARE(console.lines().value(0), QStringLiteral("❌ Could not start the local records service: ") +
                                           QCoreApplication::applicationDirPath() +
                                           QStringLiteral("/quenda-records was not found"));
    QCOMPARE(console.lines().mid(1), (QStringList{QStringLiteral("❌ Failed to load resumes from API"),
                                                  QStringLiteral("❌ Error type: responseProblem")}));
}

void TestQuendaApp::commandLineResumeIsTakenIn()
{
    FakeHttpServer server;
    QVERIFY(server.listen());
    server.route("GET", "/curriculums", FakeReply::json(200, R"({"response":[]})"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cv.pdf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4 not much of a résumé");
    file.close();

    qputenv("QUENDA_RECORDS_URL", server.baseUrl().toUtf8());
    QuendaApp app;
    ContentView* view = app.mainWindow()->contentView();
    QSignalSpy dropped(view, &ContentView::pdfDropped);
    app.start({path});
    qunsetenv("QUENDA_RECORDS_URL");
    // start() must not wait for the disk, so nothing has been taken in when it returns.
    QCOMPARE(dropped.size(), 0); // read on the thread pool, not in start
    QTRY_COMPARE(dropped.size(), 1);
    QCOMPARE(dropped.at(0).at(0).toByteArray(), QByteArray("%PDF-1.4 not much of a résumé"));
    QVERIFY(!view->resumeQueue()->isRunning()); // one file: as if dropped

    // Several, from the command line or handed over by another launch: all queued.
    view->intake()->state()->setProcessingError(std::nullopt);
    const QString second = dir.filePath(QStringLiteral("second.pdf"));
    // The second path has no file behind it. It still gets its place in the queue, as files are
    // opened only when their turn comes.
    app.activate({path, second});
    QVERIFY(view->resumeQueue()->isRunning());
    QCOMPARE(view->resumeQueue()->count(), 2);
    QCOMPARE(view->resumeQueue()->entries().at(1).path, second);
    QTest::qWait(30);
    // Still the one signal from the single file: queued files do not pass through pdfDropped.
    QCOMPARE(dropped.size(), 1); // the queue reads its files itself
}

void TestQuendaApp::quittingDuringAQueueAsks()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ResumeQueue* queue = window.contentView()->resumeQueue();
    QTemporaryDir dir;
    // Neither file exists, and none is needed: two paths are enough for a queue, and it is still
    // running right after the call.
    window.contentView()->takeInPdfFiles(
        {dir.filePath(QStringLiteral("a.pdf")), dir.filePath(QStringLiteral("b.pdf"))});
    QVERIFY(queue->isRunning());

    window.quitAction()->trigger();
    // The question opens without blocking the quit action. The pointer is tested first because it
    // is null until the box has been made.
    QTRY_VERIFY(window.quitQuestion() && window.quitQuestion()->isVisible());
    QMessageBox* question = window.quitQuestion();
    QCOMPARE(question->windowTitle(), QStringLiteral("¿Salir de Quenda?"));
    // The default button answers Return, so a hasty key press keeps the import going.
    QCOMPARE(question->defaultButton()->text(), QStringLiteral("Seguir importando"));
    question->defaultButton()->click();
    QTRY_VERIFY(!window.quitQuestion());
    QVERIFY(queue->isRunning());

    // The program's own close (a quit already answered, a termination signal) goes through.
    window.close();
    QVERIFY(!window.isVisible());
    QVERIFY(!window.quitQuestion());
}

// A second launch brings the window forward while the intake alert is open: the alert,
// not the blocked window, has the keyboard, and Return closes it.
void TestQuendaApp::alertTakesTheKeyboardAfterAHandOver()
{
    QuendaApp app;
    MainWindow* window = app.mainWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    ResumeIntake* intake = window->contentView()->intake();
    intake->state()->setProcessingError(QStringLiteral("Error procesando el currículum: prueba"));
    // Becomes null when the alert is destroyed, which is how the last step sees that it has closed
    // for good.
    QPointer<QMessageBox> alert = intake->errorAlert();
    QVERIFY(alert);
    QTRY_VERIFY(alert->isVisible());
    QTRY_VERIFY(alert->isActiveWindow());

    // Three rounds, because handing over must work each time and not just for the first launch.
    for (int handOver = 0; handOver < 3; ++handOver) {
        // Another program's window comes forward, then the launch hands over.
        QWidget other;
        other.show();
        other.activateWindow();
        QTRY_VERIFY(other.isActiveWindow());
        app.activate(QStringList());
        QTRY_VERIFY2(alert->isActiveWindow(), qPrintable(QString::number(handOver)));
        // An active window does not by itself say where key presses go, so the widget with the
        // focus has to lie inside the alert.
        QVERIFY(alert->isAncestorOf(QApplication::focusWidget()));
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_VERIFY(!alert);
    // Closing the alert also clears the error behind it, so the state and the screen agree.
    QVERIFY(!intake->state()->processingError());
}

void TestQuendaApp::filesNoResumeCanBeAreRefused_data()
{
    QTest::addColumn<bool>("handedOver");
    QTest::addColumn<QString>("kind");
    // Four kinds of path for each of the two ways in give eight rows, and both ways have to refuse
    // alike.
    for (const bool handedOver : {false, true}) {
        const char* way = handedOver ? "hand-over" : "command line";
        QTest::addRow("%s, /dev/zero", way) << handedOver << QStringLiteral("device");
        QTest::addRow("%s, a pipe", way) << handedOver << QStringLiteral("fifo");
        QTest::addRow("%s, a folder", way) << handedOver << QStringLiteral("folder");
        QTest::addRow("%s, larger than 256 MiB", way) << handedOver << QStringLiteral("large");
    }
}

// A device that never ends, a pipe that would wait for a writer for ever, a folder and
// a file larger than any résumé are not read; the recruiter is told why.
void TestQuendaApp::filesNoResumeCanBeAreRefused()
{
    QFETCH(bool, handedOver);
    QFETCH(QString, kind);
    FakeHttpServer server;
    QVERIFY(server.listen());
    server.route("GET", "/curriculums", FakeReply::json(200, R"({"response":[]})"));
    QTemporaryDir dir;
    QString path = QStringLiteral("/dev/zero");
    if (kind == QLatin1String("fifo")) {
        path = dir.filePath(QStringLiteral("cv.pdf"));
        // Opening such a pipe for reading waits until somebody writes to it, so the kind of file
        // has to be found out without opening it.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == QLatin1String("folder")) {
        path = dir.filePath(QStringLiteral("cv.pdf"));
        QVERIFY(QDir().mkpath(path));
    } else if (kind == QLatin1String("large")) {
        // Sparse: it takes no room on the disk.
        path = dir.filePath(QStringLiteral("cv.pdf"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The limit is 268,435,456 bytes and this file has one more, the smallest size that must
        // be refused.
        QVERIFY(file.resize(256 * 1024 * 1024 + 1));
    }

    qputenv("QUENDA_RECORDS_URL", server.baseUrl().toUtf8());
    ConsoleCapture console;
    QuendaApp app;
    QSignalSpy dropped(app.mainWindow()->contentView(), &ContentView::pdfDropped);
    if (handedOver) {
        // The hand-over row starts without files and passes the path on afterwards, as a second
        // launch would do to a running program.
        app.start();
        app.activate({path});
    } else {
        app.start({path});
    }
    qunsetenv("QUENDA_RECORDS_URL");
    ResumeIntake* intake = app.mainWindow()->contentView()->intake();
    // The refusal is shown from the event loop. The limit also ends the test should the program
    // get stuck on the pipe or the device without blocking this thread.
    QTRY_VERIFY_WITH_TIMEOUT(intake->errorAlert(), 10'000);
    QCOMPARE(intake->errorAlert()->text(), ResumeIntake::errorAlertTitle);
    const QString reason = intake->errorAlert()->informativeText();
    // The file is named without its folder, so /dev/zero appears as «zero» and the others as
    // «cv.pdf».
    QVERIFY2(reason.startsWith(ResumeIntake::processingErrorPrefix + QStringLiteral("«") +
                               QFileInfo(path).fileName() + QStringLiteral("»")),
             qPrintable(reason));
    // Size has a reason of its own, since that is a regular file; the device, the pipe and the
    // folder share the other one.
    QVERIFY2(reason.contains(kind == QLatin1String("large") ? QStringLiteral("256 MiB")
                                                            : QStringLiteral("no es un archivo corriente")),
             qPrintable(reason));
    // No content was handed on. The console line, unlike the alert, gives the full path.
    QCOMPARE(dropped.size(), 0);
    QVERIFY(console.lines().contains(QStringLiteral("❌ Refused ") + path +
                                     QStringLiteral(": not a regular file of at most 256 MiB")));
}

// Widgets need a QApplication, which this macro makes before it runs the tests.
QTEST_MAIN(TestQuendaApp)
#include "tst_quendaapp.moc"
