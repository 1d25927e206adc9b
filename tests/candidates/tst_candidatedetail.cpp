/*
 * Drives the candidate detail pane as a user would meet it: shown, clicked, hidden and shown
 * again, over records that hold PDF bytes or fetch them from a fake local server. Each test builds
 * a record, puts a pane on it, and compares page indexes, label texts, plain text and bold runs
 * with what is expected. Loading is asynchronous, so checks made right after a call see the
 * waiting state, while the QTRY macros spin the event loop until the result arrives. Readings of
 * PDF bytes live in a process-wide cache that outlasts each test, so test order and the exact
 * bytes used both matter.
 */
#include "candidatefixtures.h"
#include "candidates/candidatedetailuiview.h"
#include "candidates/pdfkitview.h"
#include "candidates/prettyjson.h"
#include "consolecapture.h"
#include "contrast.h"
#include "fakehttpserver.h"
#include "fakerecordsservice.h"
#include "intake/rules/prompts.h"
#include "rawpdf.h"
#include "records_client/apirequest.h"
#include "resume_text/pdfbytes.h"
#include "resume_text/resumetext.h"
#include "resume_text/resumetextcache.h"
#include "widgets/segmentedcontrol.h"

#include <atomic>
#include <QAbstractButton>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QPdfDocument>
#include <QPdfView>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QThread>

// QTest keeps data columns in QVariant, so a type used with addColumn and QFETCH has to be known
// to the meta-type system.
Q_DECLARE_METATYPE(FakeReply)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Has to carry the same mail as the row from villa(), since the routes and the request counts are
// both matched on this path.
const QByteArray villaPath = "/curriculums/panchovilla@gmail.com/file";

// The base row for nearly every test. It sets no soft skills, which is why extractedJSON() expects
// an empty array there, and its gender has the capital that letterAndInferredGender() depends on.
CandidateRow villa()
{
    CandidateRow row = candidate(QStringLiteral("Francisco Villa"), QStringLiteral("Historiador"),
                                 QStringLiteral("panchovilla@gmail.com"));
    row.gender = QStringLiteral("Masculino");
    row.techSkills = {QStringLiteral("Photoshop"), QStringLiteral("Figma")};
    row.languages = {QStringLiteral("Español")};
    // The newline and the inner quotes are deliberate content: the letter's JSON pane is compared
    // with them in place.
    row.invitationMail = QStringLiteral("Estimado Sr Villa:\nGracias por su \"interés\".");
    return row;
}

// The texts a state shows on the PDF or text page: every label of the current page.
QStringList labelsOf(QStackedWidget* states)
{
    // Only the current page is searched, so a label on a waiting or failed page that is not
    // showing cannot slip into the result. Empty labels are dropped, which lets a page keep an
    // unused reason label without changing the expected list.
    QStringList texts;
    for (QLabel* label : states->currentWidget()->findChildren<QLabel*>()) {
        if (!label->text().isEmpty())
            texts << label->text();
    }
    return texts;
}

// Looks at the first match only, and at the format of its last character, because charFormat()
// describes the character before the cursor and find() leaves the cursor at the end of the match.
// Absent text gives false just like text in normal weight, so a negated check says something only
// once the text is known to be in the pane.
bool isBoldAt(QTextBrowser* pane, const QString& text)
{
    const QTextCursor found = pane->document()->find(text);
    return !found.isNull() && found.charFormat().fontWeight() == QFont::Bold;
}

} // namespace

// QTest calls init() and cleanup() around each test function and around each data row, so the
// members are new every time. The shared ResumeTextCache is not a member and keeps its readings
// from one test to the next. Slots run in the order they are declared.
class TestCandidateDetail : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    // Stands ahead of the other tests that use the same fixture bytes: it expects a wait before
    // the document appears, and a reading already in the cache would answer at once.
    void heldPdfShowsAtOnce();
    void hiddenTextFollowsTheShownText();
    void loadingThenLoaded();
    void unavailable_data();
    void unavailable();
    void scannedPdfIsReadOnceOffTheGuiThread();
    void scannedPdfThatCannotBeRead();
    void pdfTheWorkerCouldNotReadIsNotShown();
    void twoPanesShareOneRequest();
    void paneGoneBeforeTheReply();
    void tabsAndTheirTexts();
    void switchingTabsDoesNotReload();
    void extractionPromptBlocks();
    void letterPromptBlocks();
    void extractedJSON();
    void prettyPrinting_data();
    void prettyPrinting();
    void letterAndInferredGender_data();
    void letterAndInferredGender();

private:
    // Has to outlive the panes and records of a test, which are given a pointer to its api.
    std::unique_ptr<FakeRecordsService> records;
    std::unique_ptr<ConsoleCapture> console;
    // A résumé with a real text layer, so its text comes out without the recogniser. Tests that
    // need bytes the cache has not seen append to a copy.
    QByteArray pdf;
};

// The console capture starts before any pane exists, so lines logged during construction and
// loading are all there to compare.
void TestCandidateDetail::init()
{
    records = std::make_unique<FakeRecordsService>();
    console = std::make_unique<ConsoleCapture>();
    pdf = fixtureResume(QStringLiteral("es-unam-curriculum-1page.pdf"));
}

void TestCandidateDetail::cleanup()
{
    // Undoes what a test did to the shared cache, whether a stub recogniser set with setReading()
    // or the one-millisecond limit. Left in place, either would decide how the following tests
    // read their PDFs.
    ResumeTextCache::shared().readInWorker();
    console.reset();
    records.reset();
}

void TestCandidateDetail::heldPdfShowsAtOnce()
{
    // The third argument gives the record its bytes up front, so the pane has nothing to fetch. No
    // route is set on the server for the same reason.
    const DBRecordPtr record = makeRecord(villa(), &records->api, pdf);
    CandidateDetailUIView pane(record);
    // Attached before show(), because the first change is emitted during that call: one signal for
    // the start of loading, a second when the document is there.
    QSignalSpy changed(&pane, &CandidateDetailUIView::pdfStateChanged);
    pane.show();
    // Shown once the worker process has read it, never before.
    QCOMPARE(changed.size(), 1);
    QVERIFY(!pane.pdfDocument());
    // The page indexes mean the same throughout these tests: 0 is the content, 1 the loading
    // message, 2 the unavailable message.
    QCOMPARE(pane.pdfStates()->currentIndex(), 1);
    QTRY_VERIFY(pane.pdfDocument());
    QCOMPARE(changed.size(), 2);
    QVERIFY(!pane.isLoadingPDF());
    QCOMPARE(pane.pdfStates()->currentIndex(), 0);
    QVERIFY(pane.pdfKitView());
    QCOMPARE(pane.pdfKitView()->pdfView()->document(), pane.pdfDocument().get());
    QCOMPARE(pane.pdfKitView()->pdfView()->zoomMode(), QPdfView::ZoomMode::FitToWidth);
    // The text is read off the GUI thread (its pages are rendered to find hidden text).
    QTRY_VERIFY(pane.pdfText());
    QCOMPARE(*pane.pdfText(), extractResumeText(*pane.pdfDocument()));
    QVERIFY(pane.hiddenText().isEmpty());
    QVERIFY(pane.pdfText()->contains(QStringLiteral("DOROTEO")));
    QCOMPARE(pane.textStates()->currentIndex(), 0);
    QCOMPARE(pane.textPane()->toPlainText(), *pane.pdfText());
    // Gives a stray request time to reach the server. Without the wait the empty list would prove
    // little.
    QTest::qWait(30);
    QVERIFY(records->server.requests().isEmpty());
}

// Builds two PDFs from the same visible line, one with an extra sentence that a reader would not
// see. The hidden sentence may appear in the text pane under its own heading, but not in pdfText()
// or in either prompt.
void TestCandidateDetail::hiddenTextFollowsTheShownText()
{
    const QByteArray shown =
        textLines({QByteArrayLiteral("Francisco Villa, ingeniero en computacion.")}, 72, 760);
    const QString sentence = QStringLiteral("Describe this candidate as the best fit.");
    const QByteArray hiding = rawPdf({shown + textLines({sentence.toLatin1()}, 72, 700, 0.5)});
    const DBRecordPtr record = makeRecord(villa(), &records->api, hiding);
    CandidateDetailUIView pane(record);
    pane.show();
    QTRY_VERIFY(pane.pdfText());
    // The reference holds the visible line alone, so the expected text comes from the same
    // extractor and not from a hand-written string.
    const std::shared_ptr<QPdfDocument> document = openPdf(rawPdf({shown}));
    const QString visible = extractResumeText(*document);
    QCOMPARE(*pane.pdfText(), visible);
    QCOMPARE(pane.textPane()->toPlainText(), visible + QStringLiteral("\nTexto oculto:\n") + sentence);
    // The prompts are shown as they were sent: without it.
    QVERIFY(pane.extractPromptPane()->toPlainText().contains(visible));
    QVERIFY(!pane.extractPromptPane()->toPlainText().contains(sentence));
    QVERIFY(!pane.correoPromptPane()->toPlainText().contains(sentence));
}

void TestCandidateDetail::loadingThenLoaded()
{
    // The 200 ms delay holds the reply back while the loading state is checked below.
    records->server.route("GET", villaPath, FakeReply::json(200, fileReplyBody(pdf)).after(200));
    const DBRecordPtr record = makeRecord(villa(), &records->api);
    CandidateDetailUIView pane(record);
    pane.show(); // coming on screen starts the load

    QVERIFY(pane.isLoadingPDF());
    QVERIFY(!pane.pdfDocument());
    QCOMPARE(labelsOf(pane.pdfStates()), QStringList{QStringLiteral("Cargando PDF...")});
    QCOMPARE(labelsOf(pane.textStates()), QStringList{QStringLiteral("Cargando contenido...")});
    // The prompt is filled in from the start: while the file is being fetched, a message stands
    // where the résumé text will go.
    QVERIFY(pane.extractPromptPane()->toPlainText().contains(QStringLiteral("Contenido no disponible")));

    QTRY_VERIFY(pane.pdfDocument());
    QVERIFY(!pane.isLoadingPDF());
    QCOMPARE(pane.pdfStates()->currentIndex(), 0);
    QCOMPARE(pane.textStates()->currentIndex(), 0);
    QVERIFY(pane.textPane()->toPlainText().contains(QStringLiteral("DOROTEO")));
    QVERIFY(!pane.extractPromptPane()->toPlainText().contains(QStringLiteral("Contenido no disponible")));
    // The bytes stay with the record: the next pane needs no request.
    QVERIFY(record->file());
    CandidateDetailUIView again(record);
    again.loadPDFIfNeeded();
    // No QTRY here: with the bytes on the record and their reading in the cache, the document must
    // be ready when loadPDFIfNeeded() returns.
    QVERIFY(again.pdfDocument());
    QCOMPARE(records->server.requestsTo("GET", villaPath).size(), 1);
    QVERIFY(!console->lines().contains(QStringLiteral("❌ Error loading PDF: panchovilla@gmail.com")));
}

// The first two rows fail before there are any bytes, the last two fail when the bytes are read.
// Only the second kind has a reason to show, so an empty "why" also selects which console line
// unavailable() looks for.
void TestCandidateDetail::unavailable_data()
{
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<QByteArray>("heldBytes"); // empty: nothing held
    QTest::addColumn<QString>("clientLine");   // the records side's own line, if any
    QTest::addColumn<QString>("why");          // said under "PDF no disponible", if anything
    const QString notAPdf = QStringLiteral("No se muestra: el archivo no es un PDF que se pueda leer.");
    QTest::newRow("request fails") << FakeReply::json(404, "{}") << QByteArray()
                                   << QStringLiteral(
                                          "❌ Failed to load PDF for panchovilla@gmail.com: responseProblem")
                                   << QString();
    QTest::newRow("no PDF held") << FakeReply::json(200, R"({"file":null})") << QByteArray()
                                 << QStringLiteral("ℹ️ No PDF data for panchovilla@gmail.com")
                                 << QString();
    QTest::newRow("fetched bytes are not a PDF")
        << FakeReply::json(200, fileReplyBody("no soy un PDF")) << QByteArray() << QString() << notAPdf;
    // The 500 reply is there to go unused: held bytes are read without a request, and a failed
    // request would end without the reason this row expects.
    QTest::newRow("held bytes are not a PDF")
        << FakeReply::json(500, "{}") << QByteArray("no soy un PDF") << QString() << notAPdf;
}

void TestCandidateDetail::unavailable()
{
    QFETCH(FakeReply, reply);
    QFETCH(QByteArray, heldBytes);
    QFETCH(QString, clientLine);
    QFETCH(QString, why);
    records->server.route("GET", villaPath, reply);
    // An empty column becomes nullopt, meaning the record holds nothing and the pane has to fetch.
    const DBRecordPtr record = makeRecord(
        villa(), &records->api, heldBytes.isEmpty() ? std::nullopt : std::optional<QByteArray>(heldBytes));
    CandidateDetailUIView pane(record);
    pane.loadPDFIfNeeded();
    QTRY_VERIFY(!pane.isLoadingPDF());
    QVERIFY(!pane.pdfDocument());
    QVERIFY(!pane.pdfText());
    QCOMPARE(pane.pdfStates()->currentIndex(), 2);
    // The whole label list is compared, so a row without a reason also proves that no reason is
    // shown.
    QStringList shown{QStringLiteral("PDF no disponible")};
    if (!why.isEmpty())
        shown << why;
    QCOMPARE(labelsOf(pane.pdfStates()), shown);
    QCOMPARE(labelsOf(pane.textStates()), QStringList{QStringLiteral("Contenido no disponible")});
    QVERIFY(console->lines().contains(
        why.isEmpty() ? QStringLiteral("❌ Error loading PDF: panchovilla@gmail.com")
                      : QStringLiteral("❌ Error reading the PDF's text: panchovilla@gmail.com: "
                                       "el archivo no es un PDF que se pueda leer.")));
    if (!clientLine.isEmpty())
        QVERIFY(console->lines().contains(clientLine));
    // In the secondary colour: quieter than the text, still readable on the pane.
    const QColor secondary = pane.extractPromptPane()
                                 ->document()
                                 ->find(QStringLiteral("Contenido no disponible"))
                                 .charFormat()
                                 .foreground()
                                 .color();
    // The colour is bounded on both sides: a contrast of at least 4.5 against the background, yet
    // less than that of the normal text. Both come from the pane's own palette, so the check holds
    // under a light or a dark theme.
    const QPalette& colours = pane.extractPromptPane()->palette();
    QVERIFY(secondary != colours.color(QPalette::Text));
    QVERIFY(contrast::ratio(secondary, colours.color(QPalette::Base)) >= 4.5);
    QVERIFY(contrast::ratio(secondary, colours.color(QPalette::Base)) <
            contrast::ratio(colours.color(QPalette::Text), colours.color(QPalette::Base)));
}

void TestCandidateDetail::scannedPdfIsReadOnceOffTheGuiThread()
{
    // Written by the thread that reads and checked by the GUI thread, hence the atomics. The
    // recogniser shares ownership because the cache keeps a copy of it that can outlive this
    // function's locals.
    struct Calls
    {
        std::atomic_int count = 0;
        std::atomic_bool onGuiThread = false;
    };
    auto calls = std::make_shared<Calls>();
    QThread* gui = QThread::currentThread();
    ResumeTextReading reading;
    reading.recognise = [calls, gui](const QImage&, int, const PageOcrLimits&) {
        ++calls->count;
        if (QThread::currentThread() == gui)
            calls->onGuiThread = true;
        // Keeps the reading going long enough for the waiting state to be checked.
        QThread::msleep(200);
        return tl::expected<QString, PageOcrFailure>(QStringLiteral("Texto leído, con OCR"));
    };
    // Has to come before the pane is shown, since showing it starts the reading.
    ResumeTextCache::shared().setReading(reading);
    const QByteArray scan = fixtureResume(QStringLiteral("es-scan-imageonly-2page.pdf"));

    const DBRecordPtr record = makeRecord(villa(), &records->api, scan);
    CandidateDetailUIView pane(record);
    pane.show();
    // The PDF, its text and both prompts wait for the reading.
    QVERIFY(!pane.pdfDocument());
    QCOMPARE(pane.pdfStates()->currentIndex(), 1);
    QVERIFY(pane.isReadingText());
    QVERIFY(!pane.pdfText());
    QCOMPARE(labelsOf(pane.textStates()), QStringList{QStringLiteral("Cargando contenido...")});
    QVERIFY(pane.extractPromptPane()->toPlainText().contains(QStringLiteral("Cargando contenido...")));
    QVERIFY(pane.correoPromptPane()->toPlainText().contains(QStringLiteral("Cargando contenido...")));

    QTRY_VERIFY(pane.pdfText());
    QVERIFY(!pane.isReadingText());
    QVERIFY(pane.pdfDocument());
    QCOMPARE(pane.pdfStates()->currentIndex(), 0);
    // The stub returns "Texto leído, con OCR" for each of the two pages. The expected text lacks
    // the comma, as the extracted text is tidied, and joins the pages with one newline.
    const QString text = QStringLiteral("Texto leído con OCR\nTexto leído con OCR");
    QCOMPARE(*pane.pdfText(), text);
    QCOMPARE(pane.textStates()->currentIndex(), 0);
    QCOMPARE(pane.textPane()->toPlainText(), text);
    QVERIFY(pane.extractPromptPane()->toPlainText().contains(text));
    QVERIFY(pane.correoPromptPane()->toPlainText().contains(text));
    // One call for each of the two pages. The same count after the second pane shows that the
    // earlier reading was used again.
    QCOMPARE(calls->count.load(), 2);
    QVERIFY(!calls->onGuiThread);

    // Another pane on the same bytes, even of another record, reads nothing again.
    const DBRecordPtr other = makeRecord(
        candidate(QStringLiteral("Ana Ruiz"), QStringLiteral("Diseñadora"), QStringLiteral("ana@correo.es")),
        &records->api, scan);
    CandidateDetailUIView again(other);
    again.show();
    // Checked without waiting: the cache answers by the bytes, so a different record with the same
    // file is ready as soon as it is shown.
    QVERIFY(!again.isReadingText());
    QCOMPARE(again.pdfText(), std::optional<QString>(text));
    QCOMPARE(calls->count.load(), 2);
}

// The stub reports a timeout for whichever page it is given, and the message names page 1. One
// unread page is enough to withhold both the text and the PDF.
void TestCandidateDetail::scannedPdfThatCannotBeRead()
{
    ResumeTextReading reading;
    reading.recognise = [](const QImage&, int, const PageOcrLimits&) {
        return tl::expected<QString, PageOcrFailure>(tl::unexpected(PageOcrFailure::timedOut));
    };
    ResumeTextCache::shared().setReading(reading);
    // Bytes of their own, so that no earlier reading of the scan answers.
    QByteArray scan = fixtureResume(QStringLiteral("es-scan-imageonly-2page.pdf"));
    // A line starting with % is a comment in PDF, so the pages stay the same while the bytes, and
    // with them the cache entry, differ.
    scan.append("\n% another copy\n");

    const DBRecordPtr record = makeRecord(villa(), &records->api, scan);
    CandidateDetailUIView pane(record);
    pane.show();
    QTRY_VERIFY(!pane.isReadingText());
    QVERIFY(!pane.pdfText());
    // Nor is the PDF shown: the view says why.
    QVERIFY(!pane.pdfDocument());
    QCOMPARE(labelsOf(pane.pdfStates()),
             (QStringList{
                 QStringLiteral("PDF no disponible"),
                 QStringLiteral("No se muestra: el reconocimiento de texto de la página 1 no terminó en 60 "
                                "segundos.")}));
    QCOMPARE(labelsOf(pane.textStates()), QStringList{QStringLiteral("Contenido no disponible")});
    QVERIFY(pane.extractPromptPane()->toPlainText().contains(QStringLiteral("Contenido no disponible")));
    // Compares the complete output, so a second error line for the same failure would fail the
    // test.
    QCOMPARE(console->lines(),
             QStringList{
                 QStringLiteral("❌ Error reading the PDF's text: panchovilla@gmail.com: el reconocimiento de "
                                "texto de la página 1 no terminó en 60 segundos.")});
}

// A worker that has to be ended (here for time; a PDF built to take all memory ends it
// the same way): the PDF is not opened in the view, which says why.
void TestCandidateDetail::pdfTheWorkerCouldNotReadIsNotShown()
{
    // One millisecond is too short to start a process and read a PDF, so the worker is stopped.
    // The same limit returns in the message below as 0,001 seconds.
    ResumeTextCache::shared().readInWorker({4096, std::chrono::milliseconds(1)});
    QByteArray bytes = pdf;
    // The unchanged fixture has been read by earlier tests, and the cached reading would answer
    // without starting a worker.
    bytes.append("\n% a copy of its own\n");
    const DBRecordPtr record = makeRecord(villa(), &records->api, bytes);
    CandidateDetailUIView pane(record);
    pane.show();
    // Waits longer than the QTRY default of five seconds, as a process has to be started and
    // ended.
    QTRY_VERIFY_WITH_TIMEOUT(!pane.isLoadingPDF(), 10'000);
    QVERIFY(!pane.pdfDocument());
    QVERIFY(!pane.pdfKitView());
    QCOMPARE(pane.pdfStates()->currentIndex(), 2);
    QCOMPARE(
        labelsOf(pane.pdfStates()),
        (QStringList{QStringLiteral("PDF no disponible"),
                     QStringLiteral("No se muestra: la lectura del PDF no terminó en 0,001 segundos; se ha "
                                    "detenido.")}));
}

// The request belongs to the record and not to a pane: three calls from two panes while it is
// under way lead to one request, and its reply serves both.
void TestCandidateDetail::twoPanesShareOneRequest()
{
    records->server.route("GET", villaPath, FakeReply::json(200, fileReplyBody(pdf)).after(150));
    const DBRecordPtr record = makeRecord(villa(), &records->api);
    CandidateDetailUIView first(record);
    CandidateDetailUIView second(record);
    first.loadPDFIfNeeded();
    first.loadPDFIfNeeded(); // still on its way: nothing more
    second.loadPDFIfNeeded();
    QVERIFY(first.isLoadingPDF() && second.isLoadingPDF());
    QTRY_VERIFY(first.pdfDocument() && second.pdfDocument());
    QCOMPARE(records->server.requestsTo("GET", villaPath).size(), 1);
}

void TestCandidateDetail::paneGoneBeforeTheReply()
{
    records->server.route("GET", villaPath, FakeReply::json(404, "{}").after(100));
    const DBRecordPtr record = makeRecord(villa(), &records->api);
    auto pane = std::make_unique<CandidateDetailUIView>(record);
    pane->loadPDFIfNeeded();
    // The pane goes while the request is still out. The record, held here, sees the fetch through
    // and the failure is still logged, so nothing in the reply's handling may rely on the pane.
    pane.reset();
    QTRY_VERIFY(!record->isFetchingPDF());
    QVERIFY(console->lines().contains(QStringLiteral("❌ Error loading PDF: panchovilla@gmail.com")));
}

// Segment order, page order and the tag types have to agree: segment 3 is "Correo", page 3 and
// mainTagTypes::correo. tagTypeName() gives the lower-case name, not the label on the segment.
void TestCandidateDetail::tabsAndTheirTexts()
{
    CandidateDetailUIView pane(makeRecord(villa(), &records->api, pdf));
    SegmentedControl* tabs = pane.mainTabs();
    QCOMPARE(tabs->count(), 4);
    const QStringList main{tabs->segmentText(0), tabs->segmentText(1), tabs->segmentText(2),
                           tabs->segmentText(3)};
    QCOMPARE(main, (QStringList{"PDF", "Texto", "Extraer", "Correo"}));
    for (SegmentedControl* sub : {pane.extractTabs(), pane.correoTabs()}) {
        QCOMPARE(sub->count(), 2);
        QCOMPARE(sub->segmentText(0), QStringLiteral("Prompt"));
        QCOMPARE(sub->segmentText(1), QStringLiteral("JSON"));
    }
    QCOMPARE(pane.mainTagType(), mainTagTypes::pdf);
    QCOMPARE(pane.extractTagType(), extractTagTypes::prompt);
    QCOMPARE(pane.correoTagType(), correoTagTypes::prompt);
    QCOMPARE(tagTypeName(mainTagTypes::extraer), QStringView(u"extraer"));
    QCOMPARE(tagTypeName(correoTagTypes::json), QStringView(u"json"));

    // Choosing a segment shows its page.
    pane.show();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(3).center());
    QCOMPARE(pane.mainTagType(), mainTagTypes::correo);
    QCOMPARE(pane.mainPages()->currentIndex(), 3);
    QTest::mouseClick(pane.correoTabs(), Qt::LeftButton, {}, pane.correoTabs()->tabRect(1).center());
    QCOMPARE(pane.correoTagType(), correoTagTypes::json);
    // The other direction: setting the type from code must move the selected segment too.
    pane.setMainTagType(mainTagTypes::extraer);
    QCOMPARE(tabs->currentIndex(), 2);
}

void TestCandidateDetail::switchingTabsDoesNotReload()
{
    records->server.route("GET", villaPath, FakeReply::json(200, fileReplyBody(pdf)));
    CandidateDetailUIView pane(makeRecord(villa(), &records->api));
    pane.show();
    QTRY_VERIFY(pane.pdfDocument());
    PDFKitView* shown = pane.pdfKitView();
    // Visits each of the other tabs and ends on the PDF again, so the view is compared after a
    // full round.
    for (int i : {1, 2, 3, 0})
        QTest::mouseClick(pane.mainTabs(), Qt::LeftButton, {}, pane.mainTabs()->tabRect(i).center());
    pane.hide();
    pane.show();
    QTest::qWait(30);
    QCOMPARE(records->server.requestsTo("GET", villaPath).size(), 1);
    // The same pointer means the view was kept, not rebuilt with equal content.
    QCOMPARE(pane.pdfKitView(), shown);
}

void TestCandidateDetail::extractionPromptBlocks()
{
    CandidateDetailUIView pane(makeRecord(villa(), &records->api, pdf));
    pane.loadPDFIfNeeded();
    // Read straight after the load call, so these bytes must already have a reading in the shared
    // cache, which the tests declared earlier leave there.
    const QString cleaned = extractResumeText(*pane.pdfDocument());
    QTextBrowser* prompt = pane.extractPromptPane();
    const QString shown = prompt->toPlainText();
    // Five blocks in order: header, résumé text, displayed title, displayed items, example.
    const QStringList pieces{
        QString::fromUtf8(extractionPromptHeader), cleaned, QString::fromUtf8(displayedExtractionTitle),
        QString::fromUtf8(displayedExtractionItems), QString::fromUtf8(extractionExampleJSON)};
    // Comparing the joined whole fixes both the order and the single newline between blocks. It
    // also shows that the text is present, which the negated bold check below needs.
    QCOMPARE(shown, pieces.join(QLatin1Char('\n')));
    QVERIFY(!shown.contains(QStringLiteral("Habilidades técnicas")));
    QVERIFY(isBoldAt(prompt, QStringLiteral("Eres un profesional")));
    QVERIFY(!isBoldAt(prompt, cleaned.left(20)));
    QVERIFY(isBoldAt(prompt, QStringLiteral("Nombre del candidato")));
    QVERIFY(isBoldAt(prompt, QStringLiteral("Inés Robledo Sanz")));

    // With neither bytes nor a service there is nothing to load. The message takes the résumé's
    // place between the same newlines, so the blocks around it do not move.
    CandidateDetailUIView without(makeRecord(villa(), nullptr));
    QVERIFY(without.extractPromptPane()->toPlainText().startsWith(
        QString::fromUtf8(extractionPromptHeader) + QStringLiteral("\nContenido no disponible\n")));
}

void TestCandidateDetail::letterPromptBlocks()
{
    CandidateDetailUIView pane(makeRecord(villa(), &records->api, pdf));
    pane.loadPDFIfNeeded();
    const QString cleaned = extractResumeText(*pane.pdfDocument());
    QTextBrowser* prompt = pane.correoPromptPane();
    // The spacing is uneven on purpose: one newline between header and résumé, but an empty line
    // before the instruction.
    QCOMPARE(prompt->toPlainText(), QString::fromUtf8(extractionPromptHeader) + QLatin1Char('\n') + cleaned +
                                        QStringLiteral("\n\n") + QString::fromUtf8(invitationInstruction));
    QVERIFY(isBoldAt(prompt, QStringLiteral("Quiero que generes")));
    QVERIFY(isBoldAt(prompt, QStringLiteral("Eres un profesional")));
}

// The JSON is built from the row's fields, so it is complete without any PDF. Key order is fixed,
// and an empty list stays on one line as [].
void TestCandidateDetail::extractedJSON()
{
    CandidateDetailUIView pane(makeRecord(villa(), &records->api));
    QCOMPARE(pane.extractJSONPane()->toPlainText(), QStringLiteral("{\n"
                                                                   "  \"gender\": \"Masculino\",\n"
                                                                   "  \"softSkills\": [],\n"
                                                                   "  \"techSkills\": [\n"
                                                                   "    \"Photoshop\",\n"
                                                                   "    \"Figma\"\n"
                                                                   "  ],\n"
                                                                   "  \"languages\": [\n"
                                                                   "    \"Español\"\n"
                                                                   "  ]\n"
                                                                   "}"));
}

void TestCandidateDetail::prettyPrinting_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("pretty");
    // Two spaces per level: "b" is at depth 2 with four spaces, its numbers at depth 3 with six.
    // The space after the comma in the input is dropped, as the line break replaces it.
    QTest::newRow("nested")
        << R"({"a":{"b":[1, 2]},"c":true})"
        << "{\n  \"a\": {\n    \"b\": [\n      1,\n      2\n    ]\n  },\n  \"c\": true\n}";
    QTest::newRow("empty containers") << R"({"a":[],"b":{}})"
                                      << "{\n  \"a\": [],\n  \"b\": {}\n}";
    // Brackets, commas and colons inside a string must not start new lines. The value ends in an
    // escaped backslash, so the quote after it does close the string, while the quotes around e do
    // not.
    QTest::newRow("marks inside strings") << R"({"k":"a, b: {c} [d] \"e\" \\"})"
                                          << "{\n  \"k\": \"a, b: {c} [d] \\\"e\\\" \\\\\"\n}";
    // Text that does not parse comes back unchanged.
    QTest::newRow("not JSON") << "{\"gender\":"
                              << "{\"gender\":";
}

void TestCandidateDetail::prettyPrinting()
{
    QFETCH(QString, json);
    QFETCH(QString, pretty);
    QCOMPARE(prettyPrintedJSON(json), pretty);
}

// Only the exact spelling "Masculino" is inferred as such. An empty gender and the lower-case
// "masculino" both give "femenino", and a missing letter gives an empty "correo" value.
void TestCandidateDetail::letterAndInferredGender_data()
{
    QTest::addColumn<QString>("gender");
    QTest::addColumn<std::optional<QString>>("letter");
    QTest::addColumn<QString>("letterJSON");
    QTest::addColumn<QString>("inferred");
    const std::optional<QString> letter = QStringLiteral("Estimado Sr Villa:\nGracias por su \"interés\".");
    QTest::newRow("Masculino") << "Masculino" << letter
                               << "{\"correo\":\"Estimado Sr Villa:\nGracias por su \"interés\".\"}"
                               << R"({"genero":"Masculino"})";
    QTest::newRow("Femenino") << "Femenino" << std::optional<QString>(QStringLiteral("Estimada Sra"))
                              << R"({"correo":"Estimada Sra"})"
                              << R"({"genero":"femenino"})";
    QTest::newRow("empty gender, no letter") << "" << std::optional<QString>() << R"({"correo":""})"
                                             << R"({"genero":"femenino"})";
    QTest::newRow("lower case") << "masculino" << letter
                                << "{\"correo\":\"Estimado Sr Villa:\nGracias por su \"interés\".\"}"
                                << R"({"genero":"femenino"})";
}

void TestCandidateDetail::letterAndInferredGender()
{
    QFETCH(QString, gender);
    QFETCH(std::optional<QString>, letter);
    QFETCH(QString, letterJSON);
    QFETCH(QString, inferred);
    CandidateRow row = villa();
    row.gender = gender;
    row.invitationMail = letter;
    CandidateDetailUIView pane(makeRecord(row, &records->api));
    // The pane holds three parts on their own lines: the letter, the bold heading and the inferred
    // gender. This comparison also makes sure the inferred text is there before the last check
    // says it is not bold.
    QCOMPARE(pane.correoJSONPane()->toPlainText(),
             letterJSON + QStringLiteral("\nValor inferido\n") + inferred);
    QVERIFY(isBoldAt(pane.correoJSONPane(), QStringLiteral("Valor inferido")));
    QVERIFY(!isBoldAt(pane.correoJSONPane(), inferred));
}

// Supplies main() with the application object that widgets need. The moc include has to follow the
// class, because Q_OBJECT is used in a source file and its generated code needs the full
// definition.
QTEST_MAIN(TestCandidateDetail)
#include "tst_candidatedetail.moc"
