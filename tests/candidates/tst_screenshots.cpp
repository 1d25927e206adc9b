// Renders the main window in its chief states and the About dialog into PNG files
// under the build folder's screenshots/, for people to look at. Fonts are fixed so
// the pictures do not depend on the machine's desktop settings.
#include "app/model.h"
#include "app/shell/aboutdialog.h"
#include "app/shell/mainwindow.h"
#include "app/shell/quendaapp.h"
#include "app/shell/settingsview.h"
#include "candidatefixtures.h"
#include "candidates/candidatedetailuiview.h"
#include "candidates/contentview.h"
#include "candidates/dropoverlay.h"
#include "consolecapture.h"
#include "contrast.h"
#include "fakehttpserver.h"
#include "settings/modelsettingsview.h"
#include "settings/ollamasettingsview.h"
#include "settings/store/appsettings.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QNetworkAccessManager>
#include <QStackedWidget>
#include <QTest>
#include <QUrl>

namespace {

// The macro must expand to a string literal, since it is joined to the next one at compile time.
// initTestCase() creates the folder.
const QString screenshotDir = QStringLiteral(QUENDA_BUILD_DIR "/screenshots");

// Pairs a database row with the name of the fixture PDF that the fake server returns for it.
struct Candidate
{
    CandidateRow row;
    QString resume;
};

// mainWindow() waits for exactly three records and looks for " de 3" in the count, so adding or
// removing a candidate means changing both. The e-mail addresses must differ, because each forms
// the path of its own file route.
QList<Candidate> candidates()
{
    Candidate villa{candidate(QStringLiteral("José Doroteo Arango Arámbula"),
                              QStringLiteral("Ingeniero de software"),
                              QStringLiteral("panchovilla@gmail.com")),
                    QStringLiteral("es-unam-curriculum-1page.pdf")};
    villa.row.gender = QStringLiteral("Masculino");
    villa.row.softSkills = {QStringLiteral("Trabajo en equipo"), QStringLiteral("Comunicación")};
    villa.row.techSkills = {QStringLiteral("C/C++"), QStringLiteral("OpenGL"), QStringLiteral("Qt"),
                            QStringLiteral("CUDA")};
    villa.row.languages = {QStringLiteral("Español"), QStringLiteral("Inglés")};
    villa.row.summarizedText =
        QStringLiteral("Ingeniero de software en Google Cloud con formación en matemáticas "
                       "aplicadas.");
    villa.row.invitationMail = QStringLiteral(
        "Estimado Sr José Doroteo Arango Arámbula:\n\nLe agradecemos su participación en nuestro proceso de "
        "selección. Próximamente le invitaremos a una entrevista de trabajo.\n\nAtentamente,\nDalia Ferrán, "
        "Senior "
        "Recruiter, Norcasa de México");

    Candidate park{candidate(QStringLiteral("Byungjin Park"), QStringLiteral("DevOps Engineer"),
                             QStringLiteral("posquit0.bj@gmail.com")),
                   QStringLiteral("en-awesomecv-resume.pdf")};
    park.row.gender = QStringLiteral("Masculino");
    park.row.techSkills = {QStringLiteral("Kubernetes"), QStringLiteral("Terraform"), QStringLiteral("AWS")};
    park.row.softSkills = {QStringLiteral("Liderazgo")};
    park.row.languages = {QStringLiteral("Coreano"), QStringLiteral("Inglés")};
    park.row.invitationMail = QStringLiteral("Estimado Sr Park:\n\nGracias por su interés en Norcasa.");

    Candidate placeholder{candidate(QStringLiteral("Your Name Here"),
                                    QStringLiteral("Your Position or Tagline Here"),
                                    QStringLiteral("your_name@email.com")),
                          QStringLiteral("en-altacv-twocolumn-sidebar.pdf")};
    placeholder.row.gender = QStringLiteral("Femenino");
    placeholder.row.languages = {QStringLiteral("Inglés")};
    placeholder.row.invitationMail = QStringLiteral("Estimada Sra:\n\nGracias por su participación.");
    return {villa, park, placeholder};
}

// Waits until a widget shows more than a few dark pixels: the PDF pages are drawn by
// a background renderer and come some time after the view.
bool showsInk(QWidget* widget)
{
    // Grabbing renders the widget as it is now, so each call sees whatever pages have been drawn
    // so far.
    const QImage image = widget->grab().toImage();
    int dark = 0;
    // Looks at every third pixel in both directions, about one in nine: a 900 by 600 image gives
    // 300 by 200, or 60,000 samples.
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3) {
            if (qGray(image.pixel(x, y)) < 100)
                ++dark;
        }
    }
    // Counts samples, not pixels, so 200 stands for roughly 1,800 dark pixels. This tells
    // something only on a light palette, as a dark background would pass before any page is drawn.
    return dark > 200;
}

} // namespace

// The slots run in the order declared, after initTestCase() has filled the server they may share.
// Each slot builds its own windows, but the palette and AppSettings belong to the whole process
// and carry over from one slot to the next.
class TestScreenshots : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void mainWindow();
    void aboutAndSettings();
    void firstRunAndServiceUnreachable();

private:
    void save(QWidget* widget, const QString& name);

    FakeHttpServer server;
};

void TestScreenshots::initTestCase()
{
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    QuendaApp::setApplicationNames();
    QVERIFY(QDir().mkpath(screenshotDir));
    QVERIFY(server.listen());
    QList<CandidateRow> rows;
    for (const Candidate& c : candidates()) {
        rows << c.row;
        // Keyed by the candidate's e-mail, so the file request for a selected record gets that
        // candidate's own resume.
        server.route("GET", "/curriculums/" + c.row.email.toUtf8() + "/file",
                     FakeReply::json(200, fileReplyBody(fixtureResume(c.resume))));
    }
    // Registered after the loop because the list reply needs all the rows.
    server.route("GET", "/curriculums", FakeReply::json(200, listReplyBody(rows)));
}

// Writes what the widget shows at this moment, so callers first wait for anything that arrives
// late. A failed write marks the test as failed, but QVERIFY2 returns only from this helper and
// the calling slot goes on.
void TestScreenshots::save(QWidget* widget, const QString& name)
{
    const QString path = screenshotDir + QLatin1Char('/') + name + QStringLiteral(".png");
    QVERIFY2(widget->grab().save(path), qPrintable(path));
}

void TestScreenshots::mainWindow()
{
    ConsoleCapture console;
    MainWindow window;
    window.resize(1100, 720);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ContentView* content = window.contentView();
    window.setRecordsServiceURL(server.baseUrl());
    // The records come over HTTP, so this runs the event loop until all three are in. The at(0)
    // and at(1) calls below depend on it.
    QTRY_COMPARE(content->model()->dbRecords().size(), 3);
    save(&window, QStringLiteral("main-logo"));

    // The list narrowed by the filter, with its count, on both palettes.
    content->candidateFilter()->setFocus();
    // Taken from a loaded record so that it follows the fixture names: "Byungjin Park" would give
    // "byun".
    content->candidateFilter()->setText(content->model()->dbRecords().at(1)->name().left(4).toLower());
    // The 3 is the full number of records, shown beside the filtered count.
    QTRY_VERIFY(content->candidateCount()->text().contains(QStringLiteral(" de 3")));
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? contrast::darkPalette() : contrast::lightPalette());
        // A palette change reaches the widgets through events, so the loop has to run briefly
        // before the grab.
        QTest::qWait(30);
        const QImage image = window.grab().toImage();
        // Saved here rather than through save(), because the very image written to disk is also
        // the one measured below.
        QVERIFY(image.save(QStringLiteral(QUENDA_BUILD_DIR "/screenshots/main-filter-") +
                           (dark ? QStringLiteral("dark") : QStringLiteral("light")) +
                           QStringLiteral(".png")));
        QLabel* count = content->candidateCount();
        // The image covers the whole window, so the label's corner is first mapped from its own
        // coordinates to the window's.
        const std::optional<contrast::Measure> measure =
            contrast::measure(image, QRect(count->mapTo(&window, QPoint(0, 0)), count->size()));
        QVERIFY(measure);
        // Both palettes must reach a ratio of 4.5; a failure prints the measured value.
        QVERIFY2(measure->ratio >= 4.5, qPrintable(QString::number(measure->ratio)));
    }
    // The palette is process-wide: without this reset the later pictures would stay dark and
    // showsInk() would count the background.
    QApplication::setPalette(contrast::lightPalette());
    content->candidateFilter()->clear();

    content->model()->setSelectedDBRecord(content->model()->dbRecords().at(0));
    CandidateDetailUIView* pane = content->detailView();
    QVERIFY(pane);
    // Two waits in turn: first for the document to be fetched and loaded, then for its pages to be
    // drawn. Saving after the first alone could catch a blank page.
    QTRY_VERIFY(pane->pdfDocument());
    QTRY_VERIFY(showsInk(pane->mainPages()->currentWidget()));
    save(&window, QStringLiteral("main-pdf"));

    pane->setMainTagType(mainTagTypes::text);
    save(&window, QStringLiteral("main-texto"));

    pane->setMainTagType(mainTagTypes::extraer);
    pane->setExtractTagType(extractTagTypes::prompt);
    save(&window, QStringLiteral("main-extraer-prompt"));
    pane->setExtractTagType(extractTagTypes::json);
    save(&window, QStringLiteral("main-extraer-json"));

    pane->setMainTagType(mainTagTypes::correo);
    pane->setCorreoTagType(correoTagTypes::prompt);
    save(&window, QStringLiteral("main-correo-prompt"));
    pane->setCorreoTagType(correoTagTypes::json);
    save(&window, QStringLiteral("main-correo-json"));

    // The drop overlay, once faded in.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/cv.pdf"))});
    // Stands in for a real drag. The event keeps only a pointer to mime, which therefore has to
    // live until the event has been delivered.
    QDragEnterEvent enter(content->rect().center(), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(content, &enter);
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(content->dropOverlay()->graphicsEffect());
    // Full opacity marks the end of the fade; an earlier grab would show a half-transparent
    // overlay.
    QTRY_COMPARE(fade->opacity(), 1.0);
    save(&window, QStringLiteral("main-drop"));
    // Ends the pretended drag without a drop, so the overlay is not left waiting when the delete
    // confirmation comes up.
    QDragLeaveEvent leave;
    QApplication::sendEvent(content, &leave);

    // The delete confirmation over the window.
    content->deleteCommand();
    QVERIFY(content->deleteConfirmation());
    QTRY_VERIFY(content->deleteConfirmation()->isVisible());
    save(content->deleteConfirmation(), QStringLiteral("delete-confirmation"));
    // Declines the question, so the slot ends without confirming a deletion.
    content->deleteConfirmation()->reject();
}

void TestScreenshots::aboutAndSettings()
{
    AboutDialog about;
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    save(&about, QStringLiteral("about"));

    // Declared before settings, so it is destroyed after it; the model pane is given its address.
    QNetworkAccessManager network;
    SettingsView settings;
    settings.setGeneralPane(new OllamaSettingsView);
    settings.setModelPane(new ModelSettingsView(&network));
    settings.show();
    QVERIFY(QTest::qWaitForWindowExposed(&settings));
    save(&settings, QStringLiteral("settings"));
}

// A first run against an empty service, then a service that cannot be reached.
void TestScreenshots::firstRunAndServiceUnreachable()
{
    ConsoleCapture console;
    // Cleared before the window is built, so that it starts with no model chosen, as on a first
    // run.
    AppSettings::shared().setSelectedLLMModel(std::nullopt);
    // A server of its own, so the empty list and the later 503 do not touch the routes shared by
    // the other slots.
    FakeHttpServer empty;
    QVERIFY(empty.listen());
    empty.route("GET", "/curriculums", FakeReply::json(200, R"({"response":[]})"));
    MainWindow window;
    window.resize(1100, 720);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.setRecordsServiceURL(empty.baseUrl());
    // An empty list still counts as loaded, not failed. Waiting on the record count would not work
    // here, as it is zero from the start.
    QTRY_COMPARE(window.model()->loadState(), Model::LoadState::loaded);
    save(&window, QStringLiteral("main-first-run"));

    // The same method and path now answer 503. The window stays open, so the refresh takes it from
    // a loaded state to a failed one, and the picture shows that change rather than a failed
    // start.
    empty.route("GET", "/curriculums", FakeReply::empty(503));
    window.contentView()->refreshAction()->trigger();
    QTRY_COMPARE(window.model()->loadState(), Model::LoadState::failed);
    save(&window, QStringLiteral("main-service-unreachable"));
}

QTEST_MAIN(TestScreenshots)
#include "tst_screenshots.moc"
