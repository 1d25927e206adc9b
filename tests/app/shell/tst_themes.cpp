// The windows rendered with a light and a dark palette (Fusion style), written to the
// build folder's screenshots/ as theme-<palette>-<view>.png, and the contrast of their
// texts measured in the rendered pixels: every text a recruiter reads must stand out
// from what it is drawn on by at least 4.5:1.
#include "app/model.h"
#include "app/shell/aboutdialog.h"
#include "app/shell/mainwindow.h"
#include "app/shell/quendaapp.h"
#include "app/shell/settingsview.h"
#include "candidatefixtures.h"
#include "candidates/candidatedetailuiview.h"
#include "candidates/candidatelistmodel.h"
#include "candidates/contentview.h"
#include "candidates/recordsservicenotice.h"
#include "candidates/sidebarentry.h"
#include "consolecapture.h"
#include "contrast.h"
#include "fakehttpserver.h"
#include "fakeollamaserver.h"
#include "intake/intakestate.h"
#include "intake/validationsheetview.h"
#include "llm_client/ollamaservice.h"
#include "refusingurl.h"
#include "settings/capabilitybadge.h"
#include "settings/modelsettingsview.h"
#include "settings/ollamasettingsview.h"
#include "settings/store/appsettings.h"
#include "widgets/readonlytextview.h"
#include "widgets/segmentedcontrol.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QListView>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyleFactory>
#include <QTest>

namespace {

// The macro has to expand to a string literal, since it is joined to the folder name by literal
// concatenation. initTestCase() creates the folder, because QImage::save() does not make missing
// directories.
const QString screenshotDir = QStringLiteral(QUENDA_BUILD_DIR "/screenshots");
// The comparison in text() is strict, so a ratio of exactly 4.5 passes and 4.49 does not.
constexpr double bodyText = 4.5;

// Any name other than "dark" yields the light palette, so a new data row needs a branch here
// before it can mean a third palette.
QPalette paletteNamed(const QString& name)
{
    return name == QStringLiteral("dark") ? contrast::darkPalette() : contrast::lightPalette();
}

// Where a widget lies in the window's picture, cut to what of it is on screen.
QRect shownRect(const QWidget* widget, const QWidget* window, const QRect& local)
{
    // Both `local` and visibleRegion() are in the widget's own coordinates, so they are
    // intersected first and only the resulting corner is mapped to the window. A label 30 pixels
    // high with its top 12 rows inside a scroll area comes out 12 high, which labels() then
    // compares with the font height.
    const QRect visible = widget->visibleRegion().boundingRect().intersected(local);
    return QRect(widget->mapTo(window, visible.topLeft()), visible.size());
}

// Collects every text that does not read, so one run names them all.
class ContrastCheck
{
public:
    // Takes the picture of a whole window; the areas handed to text() later must be in that
    // window's coordinates, which is what shownRect() returns.
    ContrastCheck(const QImage& image, const QString& shot)
        : m_image(image)
        , m_shot(shot)
    {}

    // Measures one area and sorts the result: too little ink is a failure that is not counted in
    // checked(), a low ratio is a failure that is. `minimumInk` is the least number of text pixels
    // for a measurement to mean anything; callers raise it for full panes and lower it for small
    // marks.
    void text(const QString& what, const QRect& area, int minimumInk = 8)
    {
        const std::optional<contrast::Measure> measure = contrast::measure(m_image, area);
        // An area where nothing was painted has no bad ratio to show, so without this branch a
        // text that vanished altogether would pass unnoticed.
        if (!measure || measure->inkPixels < minimumInk) {
            m_failures << QStringLiteral("%1: %2: no text found in (%3,%4 %5x%6)")
                              .arg(m_shot, what)
                              .arg(area.x())
                              .arg(area.y())
                              .arg(area.width())
                              .arg(area.height());
            return;
        }
        // Counted before the ratio is judged, so checked() tells how many texts were found, not
        // how many passed. The tests hold it against a minimum, because an empty failure list also
        // results when no widget was found at all.
        ++m_checked;
        if (measure->ratio < bodyText)
            m_failures << QStringLiteral("%1: %2: %3 on %4 is %5:1")
                              .arg(m_shot, what, measure->ink.name(), measure->background.name())
                              .arg(measure->ratio, 0, 'f', 2);
    }

    // Every label with a text that is on screen in `root`.
    void labels(const QWidget* root, const QWidget* window)
    {
        // findChildren() descends through all levels, so labels of nested and hidden pages turn up
        // here too and have to be filtered below.
        for (const QLabel* label : root->findChildren<QLabel*>()) {
            // isVisibleTo() rules out labels under a hidden parent; the empty visible region rules
            // out those that are shown but clipped or scrolled out of view.
            if (!label->isVisibleTo(window) || label->text().isEmpty() || label->visibleRegion().isEmpty())
                continue;
            const QRect area = shownRect(label, window, label->contentsRect());
            // A strip lower than one line of the font would leave only pieces of glyphs to
            // measure. With a font height of 16, a strip of 9 is skipped and one of 16 is
            // measured.
            if (area.height() < label->fontMetrics().height())
                continue; // mostly scrolled away
            // Only the message is cut to 40 characters; the measured area is the whole visible
            // part of the label.
            text(QStringLiteral("label \"%1\"").arg(label->text().left(40)), area);
        }
    }

    void buttons(const QWidget* root, const QWidget* window)
    {
        for (const QPushButton* button : root->findChildren<QPushButton*>()) {
            // Disabled buttons are left out, since their text is drawn in the palette's disabled
            // colours and is not held to the ratio.
            if (!button->isVisibleTo(window) || !button->isEnabled() || button->visibleRegion().isEmpty())
                continue;
            // Inside the frame and the focus ring: only the face and its text.
            text(QStringLiteral("button \"%1\"").arg(button->text()),
                 shownRect(button, window, button->rect().adjusted(5, 5, -5, -5)));
        }
    }

    void segments(const QWidget* root, const QWidget* window)
    {
        for (const SegmentedControl* tabs : root->findChildren<SegmentedControl*>()) {
            if (!tabs->isVisibleTo(window) || tabs->visibleRegion().isEmpty())
                continue;
            // Each segment gets its own measurement, so one that does not read cannot hide behind
            // its neighbours. Trimming 4 pixels per side turns a segment of 80x28 into 72x20 and
            // keeps its borders out.
            for (int i = 0; i < tabs->count(); ++i)
                text(QStringLiteral("segment \"%1\"").arg(tabs->tabText(i)),
                     shownRect(tabs, window, tabs->tabRect(i).adjusted(4, 4, -4, -4)));
        }
    }

    void documents(const QWidget* root, const QWidget* window)
    {
        for (const ReadOnlyTextView* pane : root->findChildren<ReadOnlyTextView*>()) {
            if (!pane->isVisibleTo(window) || pane->visibleRegion().isEmpty())
                continue;
            // The viewport is measured and not the pane, which leaves out the frame and the scroll
            // bars. A pane with a document should hold plenty of ink, so fewer than 100 text
            // pixels count as an empty one.
            text(QStringLiteral("text pane \"%1\"").arg(pane->accessibleName()),
                 shownRect(pane->viewport(), window, pane->viewport()->rect()), 100);
        }
    }

    // The candidate rows (but a selected one: the desktop's own selection colours),
    // Buscar and the sidebar's labels.
    void sidebar(const ContentView* content, const QWidget* window)
    {
        const QListView* list = content->candidateList();
        for (int row = 0; row < content->candidateListModel()->rowCount(); ++row) {
            // visualRect() and isSelected() need an index of the model the view shows, while the
            // row count comes from candidateListModel(); the loop relies on both having the same
            // rows.
            const QModelIndex index = list->model()->index(row, 0);
            if (list->selectionModel()->isSelected(index))
                continue;
            // Right of the emoji: the name above, the profession below.
            const QRect cell = list->visualRect(index).adjusted(60, 4, -8, -4);
            // The trimmed cell is split into halves. For one 40 high starting at y 104, the name
            // covers 104 to 123 and the profession starts at the centre, 123, so the two share one
            // pixel row.
            const QRect name(cell.left(), cell.top(), cell.width(), cell.height() / 2);
            const QRect profession(cell.left(), cell.center().y(), cell.width(), cell.height() / 2);
            // visualRect() answers in viewport coordinates, so the viewport is the widget to map
            // from; mapping from the list would be off by its frame.
            text(QStringLiteral("name of row %1").arg(row), shownRect(list->viewport(), window, name));
            text(QStringLiteral("profession of row %1").arg(row),
                 shownRect(list->viewport(), window, profession));
        }
        const SidebarEntry* search = content->searchEntry();
        if (!search->isChosen()) // chosen, it is drawn in the selection colours too
            text(QStringLiteral("Buscar"), shownRect(search, window, search->rect().adjusted(30, 4, -4, -4)));
        // The search starts at the content view, so labels outside the sidebar are measured as
        // well and add to checked().
        labels(content, window);
    }

    int checked() const { return m_checked; }
    const QStringList& failures() const { return m_failures; }

private:
    // QImage shares its pixels implicitly, so holding it by value costs no copy and keeps the
    // picture alive although callers pass a temporary.
    QImage m_image;
    QString m_shot;
    QStringList m_failures;
    int m_checked = 0;
};

} // namespace

// Each test sets a palette on the application, shows a window, has shot() picture it and lets
// ContrastCheck measure the result. Findings are gathered in `failures` instead of stopping the
// test, and cleanup() turns them into one test failure.
class TestThemes : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void mainWindow_data();
    void mainWindow();
    void settingsWindow_data();
    void settingsWindow();
    void followsAThemeSwitch();
    void validationSheet_data();
    void validationSheet();
    void aboutDialog_data();
    void aboutDialog();
    void firstRunWithoutService_data();
    void firstRunWithoutService();

private:
    QImage shot(QWidget* window, const QString& name);
    void openMainWindow(MainWindow& window);

    // Started once in initTestCase() and shared by the tests that go through openMainWindow().
    FakeHttpServer records;
    // Filled by the tests and by shot(), and emptied by cleanup() after each data row.
    QStringList failures;
};

void TestThemes::initTestCase()
{
    // Style and font are fixed so that layout and glyphs depend less on the desktop the test runs
    // on. The application takes ownership of the created style.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    QuendaApp::setApplicationNames();
    // When a check in initTestCase() fails, QtTest runs none of the test functions, so they can
    // count on the folder and on a listening server.
    QVERIFY(QDir().mkpath(screenshotDir));
    QVERIFY(records.listen());
    CandidateRow villa =
        candidate(QStringLiteral("José Doroteo Arango Arámbula"), QStringLiteral("Ingeniero de software"),
                  QStringLiteral("panchovilla@gmail.com"));
    villa.gender = QStringLiteral("Masculino");
    villa.techSkills = {QStringLiteral("C/C++"), QStringLiteral("Qt")};
    villa.invitationMail = QStringLiteral("Estimado Sr Arango:\n\nGracias por su participación.");
    const CandidateRow park = candidate(QStringLiteral("Byungjin Park"), QStringLiteral("DevOps Engineer"),
                                        QStringLiteral("posquit0.bj@gmail.com"));
    const CandidateRow alta =
        candidate(QStringLiteral("Your Name Here"), QStringLiteral("Your Position or Tagline Here"),
                  QStringLiteral("your_name@email.com"));
    // The order matters: mainWindow() selects record 0, the one with a file route below, and
    // followsAThemeSwitch() selects record 1, which has no such route.
    records.route("GET", "/curriculums", FakeReply::json(200, listReplyBody({villa, park, alta})));
    records.route(
        "GET", "/curriculums/panchovilla@gmail.com/file",
        FakeReply::json(200, fileReplyBody(fixtureResume(QStringLiteral("es-unam-curriculum-1page.pdf")))));
}

void TestThemes::cleanup()
{
    // Restored before the check below, which returns on failure and would otherwise leave a dark
    // palette to the next test.
    QApplication::setPalette(contrast::lightPalette());
    // The exchange empties the member before the verdict, so a failing row does not pass its
    // messages on. cleanup() also runs after a test that returned early, and what that test had
    // gathered is still reported.
    const QStringList found = std::exchange(failures, {});
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
}

QImage TestThemes::shot(QWidget* window, const QString& name)
{
    // Lets pending layout, palette and paint events run, so the picture shows the state the caller
    // has just set.
    QApplication::processEvents();
    const QImage image = window->grab().toImage();
    const QString path = screenshotDir + QStringLiteral("/theme-") + name + QStringLiteral(".png");
    // QVERIFY returns without a value and does not fit a function that returns an image, so a
    // failed write is noted for cleanup() and the contrast check still gets its picture.
    if (!image.save(path))
        failures << QStringLiteral("could not write ") + path;
    return image;
}

// A failed check in here leaves only this helper, so callers must ask QTest::currentTestFailed()
// right afterwards and return themselves.
void TestThemes::openMainWindow(MainWindow& window)
{
    window.resize(1100, 720);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.setRecordsServiceURL(records.baseUrl());
    // The list arrives through the event loop, so the three candidates of initTestCase() have to
    // be waited for.
    QTRY_COMPARE(window.contentView()->candidateListModel()->rowCount(), 3);
}

// The other `_data` slots call this one, so a row added here reaches every test that takes a
// palette. The name also becomes part of the screenshot's file name.
void TestThemes::mainWindow_data()
{
    QTest::addColumn<QString>("palette");
    QTest::newRow("light") << QStringLiteral("light");
    QTest::newRow("dark") << QStringLiteral("dark");
}

// Takes one window through three stages of the detail area: nothing selected, the views of one
// candidate, and the search. The sidebar is measured again at each stage, as the selected entry
// changes.
void TestThemes::mainWindow()
{
    QFETCH(QString, palette);
    // Set before the window is made, so this covers construction under a palette; a change at run
    // time is the matter of followsAThemeSwitch().
    QApplication::setPalette(paletteNamed(palette));
    ConsoleCapture console;
    MainWindow window;
    openMainWindow(window);
    if (QTest::currentTestFailed())
        return;
    ContentView* content = window.contentView();

    auto checkSidebar = [&](ContrastCheck& check) { check.sidebar(content, &window); };

    {
        ContrastCheck check(shot(&window, palette + QStringLiteral("-main-logo")), QStringLiteral("logo"));
        checkSidebar(check);
        failures << check.failures();
        // Three rows with a name and a profession give 6 texts, and Buscar, not chosen yet, is the
        // seventh.
        QVERIFY(check.checked() >= 7);
    }

    content->model()->setSelectedDBRecord(content->model()->dbRecords().at(0));
    CandidateDetailUIView* pane = content->detailView();
    QVERIFY(pane);
    // The PDF is fetched by a request; without this wait the first shots could show panes that are
    // still empty.
    QTRY_VERIFY(pane->pdfText());
    // The number is the sub-view, 0 for the shots named prompt and 1 for those named json. The
    // loop casts it to both sub-tab types on every pass, so it has to be a valid value of each.
    const QList<std::tuple<QString, mainTagTypes, int>> tabs{
        {QStringLiteral("pdf"), mainTagTypes::pdf, 0},
        {QStringLiteral("texto"), mainTagTypes::text, 0},
        {QStringLiteral("extraer-prompt"), mainTagTypes::extraer, 0},
        {QStringLiteral("extraer-json"), mainTagTypes::extraer, 1},
        {QStringLiteral("correo-prompt"), mainTagTypes::correo, 0},
        {QStringLiteral("correo-json"), mainTagTypes::correo, 1},
    };
    for (const auto& [name, tab, sub] : tabs) {
        pane->setMainTagType(tab);
        pane->setExtractTagType(extractTagTypes(sub));
        pane->setCorreoTagType(correoTagTypes(sub));
        ContrastCheck check(shot(&window, palette + QStringLiteral("-main-") + name), name);
        checkSidebar(check);
        check.segments(pane, &window);
        check.documents(pane, &window);
        failures << check.failures();
        if (tab != mainTagTypes::pdf) {
            // The text panes stand on the palette's base, not on a fixed white.
            const ReadOnlyTextView* shown = nullptr;
            // Several text panes can exist with one on show; this keeps the last visible one, or
            // null when there is none, which the next check catches.
            for (const ReadOnlyTextView* view : pane->findChildren<ReadOnlyTextView*>())
                shown = view->isVisibleTo(&window) ? view : shown;
            QVERIFY(shown);
            const std::optional<contrast::Measure> measure = contrast::measure(
                window.grab().toImage(), shownRect(shown->viewport(), &window, shown->viewport()->rect()));
            QVERIFY(measure);
            // Compared as an exact colour, because dark text on a fixed white would pass the
            // contrast check even under the dark palette.
            QCOMPARE(measure->background, QApplication::palette().color(QPalette::Base));
        }
    }

    // The search pane in the detail area.
    content->chooseSearch();
    QVERIFY(content->searchPane());
    QTRY_VERIFY(content->searchPane()->isVisible());
    ContrastCheck check(shot(&window, palette + QStringLiteral("-main-search")), QStringLiteral("search"));
    checkSidebar(check);
    check.labels(content->searchPane(), &window);
    check.buttons(content->searchPane(), &window);
    failures << check.failures();
    // The rows give at most 6 texts and Buscar one more, so 10 is reached only if labels or
    // buttons were found too.
    QVERIFY(check.checked() >= 10);
}

void TestThemes::settingsWindow_data()
{
    mainWindow_data();
}

void TestThemes::settingsWindow()
{
    QFETCH(QString, palette);
    QApplication::setPalette(paletteNamed(palette));
    FakeOllamaServer ollama;
    QVERIFY(ollama.listen());
    // The three models differ in their capabilities, which gives the model pane different badges
    // to draw.
    ollama.addModel(QStringLiteral("llama3.2:latest"), QStringList{"completion", "tools"});
    FakeOllamaServer::Model qwen;
    qwen.name = QStringLiteral("qwen3:8b");
    qwen.capabilities = QStringList{"completion", "tools", "thinking"};
    ollama.addModel(qwen);
    FakeOllamaServer::Model nomic;
    nomic.name = QStringLiteral("nomic-embed-text:latest");
    nomic.capabilities = QStringList{"embedding"};
    nomic.family = QStringLiteral("nomic-bert");
    ollama.addModel(nomic);
    // The settings object is shared by the whole process, so these choices outlast this test;
    // firstRunWithoutService() clears the two models again before it opens its window.
    AppSettings& settings = AppSettings::shared();
    settings.setOllamaURL(ollama.baseUrl());
    settings.setSelectedEmbeddingModel(QStringLiteral("nomic-embed-text:latest"));
    settings.setSelectedLLMModel(QStringLiteral("qwen3:8b"));

    // Declared before the window and so destroyed after it; the model pane is built with a pointer
    // to it.
    QNetworkAccessManager network;
    SettingsView window;
    auto* general = new OllamaSettingsView;
    auto* model = new ModelSettingsView(&network);
    window.setGeneralPane(general);
    window.setModelPane(model);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    {
        ContrastCheck check(shot(&window, palette + QStringLiteral("-settings-general")),
                            QStringLiteral("general"));
        check.labels(general, &window);
        check.buttons(general, &window);
        failures << check.failures();
        QVERIFY(check.checked() >= 8);
    }

    window.setCurrentIndex(SettingsView::model);
    // Both waits are needed: the first may already hold before loading has begun, and the second
    // makes sure there are badges to measure.
    QTRY_VERIFY(!model->ollamaService().isLoadingModels());
    QTRY_VERIFY(!model->findChildren<CapabilityBadge*>().isEmpty());
    ContrastCheck check(shot(&window, palette + QStringLiteral("-settings-model")), QStringLiteral("model"));
    check.labels(model, &window);
    check.buttons(model, &window);
    for (const CapabilityBadge* badge : model->findChildren<CapabilityBadge*>()) {
        // A badge may hold no more than a small mark, so 4 ink pixels are enough here.
        if (badge->isVisibleTo(&window) && !badge->visibleRegion().isEmpty())
            check.text(QStringLiteral("badge ") + badge->accessibleName(),
                       shownRect(badge, &window, badge->rect()), 4);
    }
    for (const QComboBox* picker : model->findChildren<QComboBox*>()) {
        // The right third is cut away so that the drop-down arrow is not taken for text. A picker
        // of 240x30 is measured over 240 - 6 - 80 = 154 by 20 pixels.
        if (picker->isVisibleTo(&window) && !picker->visibleRegion().isEmpty())
            check.text(QStringLiteral("picker ") + picker->accessibleName(),
                       shownRect(picker, &window, picker->rect().adjusted(6, 5, -picker->width() / 3, -5)));
    }
    failures << check.failures();
    QVERIFY(check.checked() >= 8);
}

// Guards colours that were fixed when a widget or document was built, such as the foreground of a
// text format, which a palette change does not replace by itself.
void TestThemes::followsAThemeSwitch()
{
    // Made light, then the desktop turns dark while Quenda runs.
    QApplication::setPalette(contrast::lightPalette());
    ConsoleCapture console;
    MainWindow window;
    openMainWindow(window);
    if (QTest::currentTestFailed())
        return;
    ContentView* content = window.contentView();
    // A candidate without a PDF: its prompts show the secondary "not available" line.
    content->model()->setSelectedDBRecord(content->model()->dbRecords().at(1));
    CandidateDetailUIView* pane = content->detailView();
    QVERIFY(pane);
    // While the file request is pending it is not settled that the content is unavailable, so the
    // prompt is judged only after it has ended.
    QTRY_VERIFY(!pane->isLoadingPDF());
    pane->setMainTagType(mainTagTypes::extraer);

    QApplication::setPalette(contrast::darkPalette());
    ContrastCheck check(shot(&window, QStringLiteral("switched-main-extraer-prompt")),
                        QStringLiteral("switched"));
    check.sidebar(content, &window);
    check.segments(pane, &window);
    check.documents(pane, &window);
    failures << check.failures();
    QVERIFY(check.checked() >= 10);
    // The "not available" line of the prompt, in the secondary colour of the new palette.
    const QColor unavailable = pane->extractPromptPane()
                                   ->document()
                                   ->find(QStringLiteral("Contenido no disponible"))
                                   .charFormat()
                                   .foreground()
                                   .color();
    // Read from the document's format and not from pixels, because documents() measures the pane
    // as a whole and cannot tell this one line from the rest.
    QVERIFY(contrast::ratio(unavailable, contrast::darkPalette().color(QPalette::Base)) >= 4.5);

    QNetworkAccessManager network;
    SettingsView settings;
    auto* general = new OllamaSettingsView;
    settings.setGeneralPane(general);
    settings.setModelPane(new ModelSettingsView(&network));
    // The panes were built under the dark palette, so they go through two changes: to light before
    // they are shown, and back to dark once they are on screen.
    QApplication::setPalette(contrast::lightPalette());
    settings.show();
    QVERIFY(QTest::qWaitForWindowExposed(&settings));
    QApplication::setPalette(contrast::darkPalette());
    ContrastCheck form(shot(&settings, QStringLiteral("switched-settings-general")),
                       QStringLiteral("switched"));
    form.labels(general, &settings);
    form.buttons(general, &settings);
    failures << form.failures();
    QVERIFY(form.checked() >= 8);
}

void TestThemes::validationSheet_data()
{
    mainWindow_data();
}

// A plain widget and a hand-filled state stand in for a real intake, so the test decides itself
// when the sheet passes from progress to form.
void TestThemes::validationSheet()
{
    QFETCH(QString, palette);
    QApplication::setPalette(paletteNamed(palette));
    QWidget window;
    window.resize(900, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    IntakeState state;
    state.setName(QStringLiteral("José Doroteo Arango Arámbula"));
    state.setProfession(QStringLiteral("Ingeniero de software"));
    state.setEmail(QStringLiteral("panchovilla@gmail.com"));
    state.setGender(QStringLiteral("Masculino"));
    state.setSummarizedText(QStringLiteral("Ingeniero de software con formación en matemáticas."));
    state.setInvitationMail(QStringLiteral("Estimado Sr Arango:\n\nGracias por su participación."));
    state.setTechSkillsTokens({QStringLiteral("Qt")});
    state.setTechSkillsTokens2({QStringLiteral("CUDA")});
    // The sheet lives on the stack although it has a parent. Being declared last it is destroyed
    // first and leaves the parent's children, so the window does not delete it a second time;
    // `state`, which it points to, outlives it as well.
    ValidationSheetView sheet(&state, nullptr, &window);
    sheet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    {
        // While the model works: white on the darkened sheet, whatever the palette.
        QVERIFY(!sheet.isShowingForm());
        ContrastCheck check(shot(&sheet, palette + QStringLiteral("-sheet-progress")),
                            QStringLiteral("progress"));
        check.labels(&sheet, &sheet);
        failures << check.failures();
        QVERIFY(check.checked() >= 1);
    }
    // This flag moves the sheet from progress to the form; the fields were filled beforehand, so
    // the form has texts to show.
    state.setDataExtracted(true);
    QTRY_VERIFY(sheet.isShowingForm());
    for (const int tab : {0, 1}) {
        sheet.setValuetype(valuetypesTagTypes(tab));
        const QString name =
            palette + (tab ? QStringLiteral("-sheet-generated") : QStringLiteral("-sheet-extracted"));
        ContrastCheck check(shot(&sheet, name), name);
        check.labels(&sheet, &sheet);
        check.buttons(&sheet, &sheet);
        check.segments(&sheet, &sheet);
        failures << check.failures();
        QVERIFY(check.checked() >= 4);
    }
}

void TestThemes::aboutDialog_data()
{
    mainWindow_data();
}

void TestThemes::aboutDialog()
{
    QFETCH(QString, palette);
    QApplication::setPalette(paletteNamed(palette));
    AboutDialog about;
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    ContrastCheck check(shot(&about, palette + QStringLiteral("-about")), QStringLiteral("about"));
    check.labels(&about, &about);
    check.buttons(&about, &about);
    failures << check.failures();
    // Without a minimum, a dialog that showed no texts at all would leave an empty failure list
    // and pass.
    QVERIFY(check.checked() >= 5);
}

void TestThemes::firstRunWithoutService_data()
{
    mainWindow_data();
}

void TestThemes::firstRunWithoutService()
{
    // No models chosen and a records service that cannot be reached: the first steps
    // beside the logo and the sidebar's notice with its retry.
    QFETCH(QString, palette);
    QApplication::setPalette(paletteNamed(palette));
    // Cleared explicitly, since settingsWindow() ran earlier in the same process and stored both
    // choices.
    AppSettings::shared().setSelectedEmbeddingModel(std::nullopt);
    AppSettings::shared().setSelectedLLMModel(std::nullopt);
    ConsoleCapture console;
    MainWindow window;
    // openMainWindow() cannot be used here, because it waits for three candidates that an
    // unreachable service does not deliver.
    window.resize(1100, 720);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.setRecordsServiceURL(refusingURL());
    ContentView* content = window.contentView();
    // The notice depends on the outcome of a request, so it can appear only after the event loop
    // has run.
    QTRY_VERIFY(content->recordsServiceNotice()->isVisible());
    QApplication::processEvents();
    ContrastCheck check(shot(&window, palette + QStringLiteral("-main-first-run")),
                        QStringLiteral("first run"));
    check.sidebar(content, &window);
    check.buttons(content, &window);
    failures << check.failures();
    // Buscar, the notice and its button, the header, the hint and its button at least.
    QVERIFY(check.checked() >= 6);
}

// Widgets need the full QApplication that this macro creates. The .moc include below it is
// required because the Q_OBJECT class is defined in a .cpp.
QTEST_MAIN(TestThemes)
#include "tst_themes.moc"
