// The windows as a screen reader finds them, through Qt's accessibility interfaces
// offscreen: every control with a role and a name, the candidate rows as "name,
// profession", the chosen tabs reported, and the Tab key walking the controls in the
// order they are seen.
#include "app/model.h"
#include "app/shell/mainwindow.h"
#include "app/shell/quendaapp.h"
#include "app/shell/settingsview.h"
#include "candidatefixtures.h"
#include "candidates/candidatedetailuiview.h"
#include "candidates/candidatelistmodel.h"
#include "candidates/contentview.h"
#include "candidates/logoview.h"
#include "candidates/pdfkitview.h"
#include "candidates/recordsservicenotice.h"
#include "candidates/sidebarentry.h"
#include "consolecapture.h"
#include "fakehttpserver.h"
#include "intake/intakestate.h"
#include "intake/validationsheetview.h"
#include "llm_client/ollamaservice.h"
#include "refusingurl.h"
#include "settings/modelsettingsview.h"
#include "settings/ollamasettingsview.h"
#include "settings/store/appsettings.h"
#include "widgets/segmentedcontrol.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QNetworkAccessManager>
#include <QPdfView>
#include <QPushButton>
#include <QSplitter>
#include <QTabBar>
#include <QTest>
#include <QTextBrowser>

namespace {

// Every interface under `root`, depth first.
void collect(QAccessibleInterface* root, QList<QAccessibleInterface*>& into, int depth = 0)
{
    // Null children are skipped, and the depth limit ends the descent even if the interfaces led
    // back to themselves.
    if (!root || depth > 40)
        return;
    // The parent is added before its children and siblings keep their order, so list rows come out
    // as displayed.
    into << root;
    for (int i = 0; i < root->childCount(); ++i)
        collect(root->child(i), into, depth + 1);
}

QList<QAccessibleInterface*> tree(QWidget* window)
{
    // A snapshot of raw pointers to interfaces that Qt's accessibility cache owns. Take a new one
    // after the window changes, as widgets that go take their interfaces with them.
    QList<QAccessibleInterface*> all;
    collect(QAccessible::queryAccessibleInterface(window), all);
    return all;
}

// What a reader needs a name for: what takes the focus, and what shows something
// without words (images, progress).
QStringList unnamed(QWidget* window)
{
    // One line per nameless element, so an empty list means success and a filled one is the
    // failure message.
    QStringList found;
    for (QAccessibleInterface* access : tree(window)) {
        const QAccessible::State state = access->state();
        // Hidden pages are passed over, which is why a caller has to bring up each tab and check
        // again.
        if (state.invisible || state.offscreen)
            continue;
        const QAccessible::Role role = access->role();
        // Being focusable is enough; the roles listed are checked even when the element cannot
        // take focus.
        const bool needsName = state.focusable || role == QAccessible::Graphic ||
                               role == QAccessible::ProgressBar || role == QAccessible::PageTab ||
                               role == QAccessible::ListItem;
        // These roles are exempt even when focusable, as the role alone says what they are.
        if (!needsName || role == QAccessible::ScrollBar || role == QAccessible::MenuBar ||
            role == QAccessible::Separator)
            continue;
        // A name made of spaces is as useless to a reader as none, hence the trim.
        if (access->text(QAccessible::Name).trimmed().isEmpty()) {
            QObject* object = access->object();
            // The line holds the role as a number, then class and object name, such as "43
            // QPushButton retry". Rows and tabs can be elements without a QObject of their own, so
            // the object may be null.
            found << QStringLiteral("%1 %2").arg(int(role)).arg(
                object ? QString::fromLatin1(object->metaObject()->className()) + QLatin1Char(' ') +
                             object->objectName()
                       : QStringLiteral("(element)"));
        }
    }
    return found;
}

QAccessibleInterface* accessOf(QObject* object)
{
    return QAccessible::queryAccessibleInterface(object);
}

// The widgets the Tab key visits from the focused one, once round.
QList<QWidget*> tabWalk(QWidget* window, int limit = 40)
{
    // The window must be active, or there is no focus widget and the list stays empty. The
    // starting widget is the first entry.
    QList<QWidget*> visited;
    for (int i = 0; i < limit; ++i) {
        QWidget* focused = QApplication::focusWidget();
        // Meeting a known widget means the round is complete. It also ends the walk at a control
        // that keeps Tab to itself, which the callers notice by their minimum lengths.
        if (!focused || visited.contains(focused))
            break;
        visited << focused;
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    Q_UNUSED(window);
    return visited;
}

QString describe(const QWidget* widget)
{
    // Used in failure messages, where the object name helps to find a widget that lacks an
    // accessible name.
    const QString name = widget->accessibleName().isEmpty() ? widget->objectName() : widget->accessibleName();
    return QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') + name;
}

// The walk goes down the columns, left column first; within a column from top to
// bottom, and along a line from left to right; a scrolling area comes before what
// it holds.
QString outOfOrder(const QList<QWidget*>& walk, const QWidget* window, int columnSplit)
{
    // Returns the first pair out of order as "A -> B", or an empty string. A walk of none or one
    // has no pair to compare and passes, so callers check the length first.
    for (qsizetype i = 1; i < walk.size(); ++i) {
        // Both rectangles are brought into window coordinates, since the widgets may have
        // different parents.
        const QRect a(walk.at(i - 1)->mapTo(window, QPoint(0, 0)), walk.at(i - 1)->size());
        const QRect b(walk.at(i)->mapTo(window, QPoint(0, 0)), walk.at(i)->size());
        // 0 for the left column, 1 for the right. A caller with a single column passes the
        // window's width as the split, which puts what lies inside the window in column 0.
        const int columnA = a.left() >= columnSplit;
        const int columnB = b.left() >= columnSplit;
        if (columnB > columnA || a.contains(b))
            continue; // the next column, or a control inside the area just left
        // On the same line means that the vertical extents overlap, not that the tops are equal,
        // so controls of different heights still count.
        const bool sameLine = b.top() < a.bottom() && a.top() < b.bottom();
        // Two pixels of overlap are tolerated. A control with top 10 and height 24 has its bottom
        // at 33, so the next one counts as below from top 31 on. A step back from the right column
        // to the left meets neither condition and is reported.
        if (columnB == columnA && (b.top() >= a.bottom() - 2 || (sameLine && b.left() >= a.right() - 2)))
            continue;
        return describe(walk.at(i - 1)) + QStringLiteral(" -> ") + describe(walk.at(i));
    }
    return {};
}

QStringList describeAll(const QList<QWidget*>& walk)
{
    QStringList out;
    for (const QWidget* widget : walk)
        out << describe(widget);
    return out;
}

} // namespace

// The fake server lives for the whole run, while each test function gets a new main window and
// console capture from init(). Members are destroyed in reverse order of declaration, so the
// window goes before the server it talks to.
class TestAccessibility : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void mainWindowNamesEveryControl();
    void candidateRowsAreNameAndProfession();
    void detailTabsReportTheChosenTab();
    // Qt Test pairs this with the function of the same name without the suffix and runs that once
    // per row.
    void tabOrderFollowsTheMainWindow_data();
    void tabOrderFollowsTheMainWindow();
    void settingsWindow();
    void validationSheet();
    void firstRunWithoutService();

private:
    // Kept out of the slots, because Qt Test would run a private slot as a test of its own.
    void selectFirst();

    FakeHttpServer records;
    std::unique_ptr<ConsoleCapture> console;
    std::unique_ptr<MainWindow> window;
};

void TestAccessibility::initTestCase()
{
    QuendaApp::setApplicationNames();
    // The server has to listen before init() asks for its base URL.
    QVERIFY(records.listen());
    CandidateRow villa =
        candidate(QStringLiteral("José Doroteo Arango Arámbula"), QStringLiteral("Ingeniero de software"),
                  QStringLiteral("panchovilla@gmail.com"));
    villa.gender = QStringLiteral("Masculino");
    const CandidateRow park = candidate(QStringLiteral("Byungjin Park"), QStringLiteral("DevOps Engineer"),
                                        QStringLiteral("posquit0.bj@gmail.com"));
    // The order in this reply is the order the row test expects, and selectFirst() takes the first
    // entry.
    records.route("GET", "/curriculums", FakeReply::json(200, listReplyBody({villa, park})));
    // The first candidate alone has a file to serve, so tests that wait for a PDF must choose that
    // one.
    records.route(
        "GET", "/curriculums/panchovilla@gmail.com/file",
        FakeReply::json(200, fileReplyBody(fixtureResume(QStringLiteral("es-unam-curriculum-1page.pdf")))));
}

void TestAccessibility::init()
{
    console = std::make_unique<ConsoleCapture>();
    window = std::make_unique<MainWindow>();
    // A fixed size keeps the geometry that outOfOrder() measures the same from test to test.
    window->resize(1100, 720);
    window->show();
    window->activateWindow();
    // Keyboard focus, and with it the Tab walks, needs an active window.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    window->setRecordsServiceURL(records.baseUrl());
    // The list arrives over HTTP through the event loop, so this waits until both candidates are
    // there; the tests may then use the first record straight away.
    QTRY_COMPARE(window->contentView()->candidateListModel()->rowCount(), 2);
}

// Qt Test calls this after a failed test as well. The order is the reverse of init(), so the
// capture is still in place while the window is torn down.
void TestAccessibility::cleanup()
{
    window.reset();
    console.reset();
}

void TestAccessibility::selectFirst()
{
    ContentView* content = window->contentView();
    // Goes through the model and not a click, so the helper does not depend on how the list
    // handles input.
    content->model()->setSelectedDBRecord(content->model()->dbRecords().at(0));
    QVERIFY(content->detailView());
    // The detail view is expected at once, but its document comes from the server and has to be
    // waited for.
    QTRY_VERIFY(content->detailView()->pdfDocument());
}

void TestAccessibility::mainWindowNamesEveryControl()
{
    ContentView* content = window->contentView();
    // unnamed() runs again for the message, so a failure lists the elements in question.
    QVERIFY2(unnamed(window.get()).isEmpty(), qPrintable(unnamed(window.get()).join(u'\n')));
    // The walk reaches the rows, so the check above has seen the whole window.
    QVERIFY(tree(window.get()).size() > 20);

    QAccessibleInterface* search = accessOf(content->searchEntry());
    QCOMPARE(search->role(), QAccessible::Button);
    QCOMPARE(search->text(QAccessible::Name), QStringLiteral("Buscar"));
    QVERIFY(!search->text(QAccessible::Description).isEmpty());
    QVERIFY(search->state().focusable);
    // The action interface is what lets assistive technology press the entry without mouse or
    // keyboard.
    QVERIFY(search->actionInterface());

    QAccessibleInterface* list = accessOf(content->candidateList());
    QCOMPARE(list->role(), QAccessible::List);
    QCOMPARE(list->text(QAccessible::Name), QStringLiteral("Candidatos"));

    QAccessibleInterface* logo = accessOf(content->logoView()->image());
    QCOMPARE(logo->role(), QAccessible::Graphic);
    QCOMPARE(logo->text(QAccessible::Name), QStringLiteral("Logotipo de Norcasa"));

    // Each tab of the chosen candidate, and what it shows.
    selectFirst();
    CandidateDetailUIView* pane = content->detailView();
    QAccessibleInterface* pdf = accessOf(pane->pdfKitView()->pdfView());
    QCOMPARE(pdf->text(QAccessible::Name), QStringLiteral("Currículum en PDF"));
    // Four tabs with two sub-tabs make eight passes. Both sub-tab setters are called in each pass,
    // though the chosen main tab decides what is visible.
    for (const mainTagTypes tab :
         {mainTagTypes::pdf, mainTagTypes::text, mainTagTypes::extraer, mainTagTypes::correo}) {
        pane->setMainTagType(tab);
        for (const int sub : {0, 1}) {
            pane->setExtractTagType(extractTagTypes(sub));
            pane->setCorreoTagType(correoTagTypes(sub));
            QVERIFY2(unnamed(window.get()).isEmpty(), qPrintable(unnamed(window.get()).join(u'\n')));
        }
    }
    // These are looked up directly and not through the window's tree, so a pane on a hidden tab is
    // checked too.
    for (QTextBrowser* text : {pane->textPane(), pane->extractPromptPane(), pane->extractJSONPane(),
                               pane->correoPromptPane(), pane->correoJSONPane()}) {
        QAccessibleInterface* document = accessOf(text);
        QCOMPARE(document->role(), QAccessible::Document);
        QVERIFY(document->state().readOnly);
        // The read-only state tells the reader so; a missing editable interface means that it
        // cannot offer to change the text either.
        QVERIFY(!document->editableTextInterface());
        QVERIFY(!document->text(QAccessible::Description).isEmpty());
    }
}

void TestAccessibility::candidateRowsAreNameAndProfession()
{
    QStringList rows;
    // Relies on the depth-first order of tree(): rows are collected as the list shows them, so the
    // comparison checks order as well as wording.
    for (QAccessibleInterface* item : tree(window.get())) {
        if (item->role() == QAccessible::ListItem)
            rows << item->text(QAccessible::Name);
    }
    // The inner parentheses keep the commas of the braced list from being read as separate macro
    // arguments.
    QCOMPARE(rows, (QStringList{QStringLiteral("José Doroteo Arango Arámbula, Ingeniero de software"),
                                QStringLiteral("Byungjin Park, DevOps Engineer")}));
}

void TestAccessibility::detailTabsReportTheChosenTab()
{
    selectFirst();
    CandidateDetailUIView* pane = window->contentView()->detailView();
    QAccessibleInterface* tabs = accessOf(pane->mainTabs());
    QCOMPARE(tabs->role(), QAccessible::PageTabList);
    QCOMPARE(tabs->text(QAccessible::Name), QStringLiteral("Vista del currículum"));
    QCOMPARE(tabs->childCount(), 4);
    // The first tab is the chosen one when a candidate has just been selected.
    QVERIFY(tabs->child(0)->state().selected);
    pane->mainTabs()->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(pane->mainTabs()->hasFocus());
    // Two steps right lead from tab 0 to tab 2, which must be the extraction tab; the children are
    // numbered the same way.
    QTest::keyClick(pane->mainTabs(), Qt::Key_Right);
    QTest::keyClick(pane->mainTabs(), Qt::Key_Right);
    QCOMPARE(pane->mainTagType(), mainTagTypes::extraer);
    QVERIFY(tabs->child(2)->state().selected && tabs->child(2)->state().focused);
    // Checks that the old tab gave up its selection and two tabs are not reported as chosen.
    QVERIFY(!tabs->child(0)->state().selected);
    QAccessibleInterface* sub = accessOf(pane->extractTabs());
    QCOMPARE(sub->role(), QAccessible::PageTabList);
    QVERIFY(!sub->text(QAccessible::Name).isEmpty());
    // Presses the second sub-tab the way a screen reader would; the pane has to follow just as it
    // does for the keyboard.
    sub->child(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(pane->extractTagType(), extractTagTypes::json);
}

void TestAccessibility::tabOrderFollowsTheMainWindow_data()
{
    // Values from 0 up are main tabs of the detail view. -1 leaves the window as it opens and -2
    // stands for the search pane.
    QTest::addColumn<int>("tab");
    QTest::addColumn<int>("sub");
    // Comes on top of the three stops in the sidebar: a row with 3 asks for a walk of at least
    // six.
    QTest::addColumn<int>("stops"); // at least, in the detail area
    QTest::newRow("logo") << -1 << 0 << 0;
    QTest::newRow("search") << -2 << 0 << 4;
    QTest::newRow("pdf") << int(mainTagTypes::pdf) << 0 << 2;
    QTest::newRow("texto") << int(mainTagTypes::text) << 0 << 2;
    QTest::newRow("extraer prompt") << int(mainTagTypes::extraer) << 0 << 3;
    QTest::newRow("correo json") << int(mainTagTypes::correo) << 1 << 3;
}

void TestAccessibility::tabOrderFollowsTheMainWindow()
{
    QFETCH(int, tab);
    QFETCH(int, sub);
    QFETCH(int, stops);
    ContentView* content = window->contentView();
    // The search pane does not come from a selected candidate, so it is opened and checked for
    // names here.
    if (tab == -2) {
        content->chooseSearch();
        QVERIFY(content->searchPane());
        QTRY_VERIFY(content->searchPane()->isVisible());
        QVERIFY(unnamed(window.get()).isEmpty());
    }
    // Just the rows that name a tab need a candidate; for -1 the window stays without a selection.
    if (tab >= 0) {
        selectFirst();
        CandidateDetailUIView* pane = content->detailView();
        pane->setMainTagType(mainTagTypes(tab));
        pane->setExtractTagType(extractTagTypes(sub));
        pane->setCorreoTagType(correoTagTypes(sub));
    }
    // The walk starts at the first control of the sidebar, so the positions compared below are
    // fixed.
    content->searchEntry()->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(content->searchEntry()->hasFocus());
    const QList<QWidget*> walk = tabWalk(window.get());
    // Checked before the fixed positions are read, as at() needs the index to exist, and a focus
    // trap would show up here as a short walk.
    QVERIFY2(walk.size() >= 3 + stops, qPrintable(describeAll(walk).join(u'\n')));
    QCOMPARE(walk.at(0), content->searchEntry());
    QCOMPARE(walk.at(1), static_cast<QWidget*>(content->candidateFilter()));
    QCOMPARE(walk.at(2), content->candidateList());
    // The left edge of the splitter's second part, in window coordinates, separates the two
    // columns.
    const int split = content->splitter()->widget(1)->mapTo(window.get(), QPoint(0, 0)).x();
    const QString wrong = outOfOrder(walk, window.get(), split);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong + QStringLiteral("\nin ") + describeAll(walk).join(u'\n')));
    // With a tab chosen, the first stop after the sidebar is the bar that switches the view.
    if (tab >= 0)
        QCOMPARE(walk.at(3), content->detailView()->mainTabs());
    for (QWidget* stop : walk)
        QVERIFY2(!accessOf(stop)->text(QAccessible::Name).isEmpty(), qPrintable(describe(stop)));
}

void TestAccessibility::settingsWindow()
{
    // The window the application opens is a named window, not an anonymous filler.
    {
        // The block ends the application object before the second half builds its own settings
        // view.
        QuendaApp quenda;
        quenda.showSettings();
        QVERIFY(quenda.settingsWindow());
        QVERIFY(QTest::qWaitForWindowExposed(quenda.settingsWindow()));
        // Hides the member of the same name inside this block; the interface belongs to the
        // settings window.
        QAccessibleInterface* window = accessOf(quenda.settingsWindow());
        QCOMPARE(window->role(), QAccessible::Window);
        QCOMPARE(window->text(QAccessible::Name), QStringLiteral("Quenda Settings"));
        QVERIFY(quenda.settingsWindow()->findChild<SettingsView*>());
    }

    // A server that refuses at once: the model pane is done loading in no time.
    AppSettings::shared().setOllamaURL(refusingURL());
    // Declared before the settings view and so destroyed after it; the model pane is given its
    // address.
    QNetworkAccessManager network;
    SettingsView settings;
    auto* general = new OllamaSettingsView;
    auto* model = new ModelSettingsView(&network);
    settings.setGeneralPane(general);
    settings.setModelPane(model);
    settings.show();
    settings.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&settings));

    QAccessibleInterface* view = accessOf(&settings);
    QCOMPARE(view->text(QAccessible::Name), QStringLiteral("Quenda Settings"));
    QAccessibleInterface* tabs = accessOf(settings.tabBar());
    QCOMPARE(tabs->role(), QAccessible::PageTabList);
    QCOMPARE(tabs->childCount(), 2);
    QCOMPARE(tabs->child(0)->text(QAccessible::Name), QStringLiteral("General"));
    QCOMPARE(tabs->child(1)->text(QAccessible::Name), QStringLiteral("Model"));
    QVERIFY(tabs->child(0)->state().selected);
    QVERIFY(!tabs->child(1)->state().selected);
    QVERIFY2(unnamed(&settings).isEmpty(), qPrintable(unnamed(&settings).join(u'\n')));

    // The tab bar, then the pane's controls from top to bottom.
    settings.tabBar()->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(settings.tabBar()->hasFocus());
    QList<QWidget*> walk = tabWalk(&settings);
    QVERIFY2(walk.size() >= 3, qPrintable(describeAll(walk).join(u'\n')));
    // The width as split makes the whole window one column, so the order is judged from top to
    // bottom and along each line.
    QString wrong = outOfOrder(walk, &settings, settings.width());
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong + QStringLiteral("\nin ") + describeAll(walk).join(u'\n')));

    // Switches tabs through accessibility, and the next line checks that the view itself followed
    // and not just the reported state.
    tabs->child(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(settings.currentIndex(), int(SettingsView::model));
    // Names and tab order are checked once loading has ended, so the controls do not change in the
    // middle of a check.
    QTRY_VERIFY(!model->ollamaService().isLoadingModels());
    QVERIFY(tabs->child(1)->state().selected);
    QVERIFY(!tabs->child(0)->state().selected);
    QVERIFY2(unnamed(&settings).isEmpty(), qPrintable(unnamed(&settings).join(u'\n')));
    // The second page has controls of its own, so the walk is repeated from the tab bar.
    settings.tabBar()->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(settings.tabBar()->hasFocus());
    walk = tabWalk(&settings);
    QVERIFY2(walk.size() >= 3, qPrintable(describeAll(walk).join(u'\n')));
    wrong = outOfOrder(walk, &settings, settings.width());
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong + QStringLiteral("\nin ") + describeAll(walk).join(u'\n')));
}

void TestAccessibility::validationSheet()
{
    // Declared before the sheet, which keeps a pointer to it, so it outlives the sheet.
    IntakeState state;
    state.setName(QStringLiteral("José Doroteo Arango Arámbula"));
    state.setProfession(QStringLiteral("Ingeniero de software"));
    state.setEmail(QStringLiteral("panchovilla@gmail.com"));
    state.setGender(QStringLiteral("Masculino"));
    state.setTechSkillsTokens({QStringLiteral("Qt")});
    // The sheet is expected to show its form for data already extracted; the wait below confirms
    // that before anything is measured.
    state.setDataExtracted(true);
    ValidationSheetView sheet(&state, nullptr, window.get());
    sheet.show();
    sheet.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&sheet));
    QTRY_VERIFY(sheet.isShowingForm());
    QVERIFY2(unnamed(&sheet).isEmpty(), qPrintable(unnamed(&sheet).join(u'\n')));
    QAccessibleInterface* tabs = accessOf(sheet.tabs());
    QCOMPARE(tabs->role(), QAccessible::PageTabList);
    QVERIFY(tabs->child(0)->state().selected);

    // From the tabs at the top through the form, line by line.
    sheet.tabs()->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(sheet.tabs()->hasFocus());
    const QList<QWidget*> walk = tabWalk(&sheet);
    // A minimum length, so a walk that stops early cannot pass the order check merely for having
    // few pairs.
    QVERIFY2(walk.size() >= 8, qPrintable(describeAll(walk).join(u'\n')));
    const QString wrong = outOfOrder(walk, &sheet, sheet.width());
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong + QStringLiteral("\nin ") + describeAll(walk).join(u'\n')));
    // unnamed() judges what is visible at one moment; this asks for a name at each stop the Tab
    // key really reached.
    for (QWidget* stop : walk)
        QVERIFY2(!accessOf(stop)->text(QAccessible::Name).isEmpty(), qPrintable(describe(stop)));
}

void TestAccessibility::firstRunWithoutService()
{
    // Without a chosen model, and below without a reachable service, the window is as on a first
    // start. The settings are shared, so they are cleared before the window is built.
    AppSettings::shared().setSelectedEmbeddingModel(std::nullopt);
    AppSettings::shared().setSelectedLLMModel(std::nullopt);
    // A window of its own, as the one from init() already has a working service.
    MainWindow first;
    first.resize(1100, 720);
    first.show();
    first.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&first));
    first.setRecordsServiceURL(refusingURL());
    ContentView* content = first.contentView();
    // The connection fails through the event loop, so the notice appears a moment later.
    QTRY_VERIFY(content->recordsServiceNotice()->isVisible());
    QVERIFY2(unnamed(&first).isEmpty(), qPrintable(unnamed(&first).join(u'\n')));
    // From the first control on top of the sidebar: the notice's retry.
    QWidget* retry = content->recordsServiceNotice()->retryButton();
    retry->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(retry->hasFocus());
    const QList<QWidget*> walk = tabWalk(&first);
    // value() gives a null pointer when the walk is too short, so the comparison fails cleanly
    // where at() would assert before the length is checked.
    QCOMPARE(walk.value(1), content->searchEntry());
    // The button of the first steps is on the way too.
    QVERIFY2(walk.size() >= 4, qPrintable(describeAll(walk).join(u'\n')));
    // Measured in this window and not the member, since the walk's rectangles are mapped to it.
    const int split = content->splitter()->widget(1)->mapTo(&first, QPoint(0, 0)).x();
    const QString wrong = outOfOrder(walk, &first, split);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong + QStringLiteral("\nin ") + describeAll(walk).join(u'\n')));
}

// Supplies main() with a QApplication, which widgets need, and runs the slots of the class above.
// The moc output is included because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
