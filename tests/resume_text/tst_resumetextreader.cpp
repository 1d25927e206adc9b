/*
 * Checks the reading of a whole PDF, which takes text from the pages that have it, recognises the
 * ones that do not, and joins the results in page order. The PDFs are fixtures or are drawn by
 * buildPdf, and readAndWait drives the asynchronous reading on the event loop until a result
 * comes. Several tests put a lambda in place of the recogniser, so that order, limits and failures
 * are checked without depending on what the engine sees. Those lambdas may run on several threads
 * at once, so what they count or record is atomic or under a mutex, and shared pointers keep it
 * reachable for the test.
 */
#include "consolecapture.h"
#include "resume_text/ocrpageimage.h"
#include "resume_text/pdfbytes.h"
#include "resume_text/pdfimageresolution.h"
#include "resume_text/resumetext.h"
#include "resume_text/resumetextreader.h"

#include <atomic>
#include <optional>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QMutex>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QTest>
#include <QThread>

using ReadResult = tl::expected<QString, QString>;
using PageResult = tl::expected<QString, PageOcrFailure>;
// One progress report. Pages are numbered from 1, and the count is that of the whole PDF, not of
// the pages to recognise: page 2 of a three-page PDF gives {2, 3} even when it is the one scanned
// page. The comparison operator lets QCOMPARE check whole lists.
struct Progress
{
    int page;
    int count;
    bool operator==(const Progress&) const = default;
};
// Needed for the data table that has the failure as a column.
Q_DECLARE_METATYPE(PageOcrFailure)

namespace {

// A file that cannot be opened gives empty bytes and no message of its own, so a missing fixture
// shows up later, in the test's own checks.
QByteArray fixture(const QString& name)
{
    QFile file(QStringLiteral(QUENDA_FIXTURES_DIR "/resumes/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One PDF page per entry: a text page when `asImage` is false, else the same lines
// drawn into a picture, so that the page holds an image and no text.
struct PageSpec
{
    QStringList lines;
    bool asImage;
    int extraHeightMillimetres = 0; // beyond A4, to tell the pages apart by size
};

// Draws all pages with one writer into memory and returns the bytes. The list must hold at least
// one page, because the first one's size is read before the loop.
QByteArray buildPdf(const QList<PageSpec>& pages)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // Positions and sizes below are in dots of this resolution: the font of 60 pixels is 60 / 300
    // of an inch, or 14.4 points.
    writer.setResolution(300);
    const auto pageSize = [&](qsizetype i) {
        return QPageSize(QSizeF(210, 297 + pages.at(i).extraHeightMillimetres), QPageSize::Millimeter);
    };
    // The painter opens the first page as soon as it starts, so that page's size must be set
    // before it. For later pages the size is likewise set before newPage.
    writer.setPageSize(pageSize(0));
    QPainter painter(&writer);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(60);
    for (qsizetype i = 0; i < pages.size(); ++i) {
        if (i > 0) {
            writer.setPageSize(pageSize(i));
            writer.newPage();
        }
        // Taken anew for each page, after newPage, because the heights may differ.
        const QRect area = painter.viewport();
        // The painter is a parameter, so that a text page and a picture page get the same lines at
        // the same places.
        const auto draw = [&](QPainter& on) {
            on.setFont(font);
            on.setPen(Qt::black);
            int y = 200;
            for (const QString& line : pages.at(i).lines) {
                on.drawText(150, y, line);
                y += 110;
            }
        };
        if (!pages.at(i).asImage) {
            draw(painter);
            continue;
        }
        // The picture has as many pixels as the page area has dots, so the drawn text is neither
        // stretched nor blurred on the page.
        QImage picture(area.size(), QImage::Format_Grayscale8);
        picture.fill(Qt::white);
        QPainter onPicture(&picture);
        draw(onPicture);
        // Painting on the picture must be finished before the picture is itself drawn on the page.
        onPicture.end();
        painter.drawImage(area, picture);
    }
    // Ending the painter completes the PDF, so the buffer must not be read before this.
    painter.end();
    return buffer.data();
}

// Turns the asynchronous reading into a plain call: it starts the coroutine and then runs the
// event loop until the result is set. Progress reports are collected when a list is given.
ReadResult readAndWait(const QByteArray& pdf, const ResumeTextReading& reading,
                       QList<Progress>* progress = nullptr)
{
    std::optional<ReadResult> result;
    // The lambda captures nothing. The bytes and the options are parameters by value, so they are
    // copied into the coroutine and last as long as it does, while the result and the progress
    // list stay with the caller.
    auto run = [](std::optional<ReadResult>& out, QByteArray bytes, ResumeTextReading how,
                  QList<Progress>* seen) -> QCoro::Task<> {
        QCoro::Task<ReadResult> task = readResumeText(
            bytes,
            [seen](int page, int count) {
                if (seen)
                    seen->append({page, count});
            },
            how);
        out = co_await task;
    };
    QCoro::Task<> task = run(result, pdf, reading, progress);
    // The coroutine needs a running event loop to go on, so the wait must not block the thread.
    // After 120 seconds the caller gets an error text of its own, which cannot be mistaken for one
    // of the reader's messages.
    if (!QTest::qWaitFor([&] { return result.has_value(); }, 120'000))
        return tl::unexpected(QStringLiteral("<no result in time>"));
    return *result;
}

// A recogniser that counts its calls and answers with the page's size, so that a test
// sees which page was read where.
struct CountingRecogniser
{
    // Shared, so that the test sees the count after the recogniser has been copied into the
    // options, and atomic, because pages may be read at the same time.
    std::shared_ptr<std::atomic_int> calls = std::make_shared<std::atomic_int>(0);
    auto operator()() const
    {
        // Captures the shared pointer and not the struct, so the recogniser does not depend on the
        // struct's lifetime.
        return [calls = calls](const QImage& page, int, const PageOcrLimits&) -> PageResult {
            ++*calls;
            return QStringLiteral("leída %1").arg(page.width());
        };
    }
};

} // namespace

class TestResumeTextReader : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void scannedResumeIsReadInPageOrder();
    void textPdfNeverCallsOcr_data();
    void textPdfNeverCallsOcr();
    void mixedPdfKeepsTextAndReadsTheImage();
    void pagesAreReadInParallelWithinTheBound();
    void failedPageEndsWithItsReason_data();
    void failedPageEndsWithItsReason();
    void unreadPageIsToldAndTheRestReads_data();
    void unreadPageIsToldAndTheRestReads();
    void addressIsRepairedInOcrTextOnly();
    void scanIsRenderedFromItsOwnResolution();
    void realEngineHonoursTheTimeLimit();
    void unreadableBytesAreRefused();
};

void TestResumeTextReader::scannedResumeIsReadInPageOrder()
{
    QList<Progress> progress;
    // Default options: the real engine reads this scan.
    const ReadResult text =
        readAndWait(fixture(QStringLiteral("es-scan-imageonly-2page.pdf")), {}, &progress);
    QVERIFY2(text, qPrintable(text.error()));
    // The text went through the filter: no commas, no empty lines.
    QVERIFY(!text->contains(u','));
    QVERIFY(!text->contains(u"\n\n"));
    const qsizetype name = text->indexOf(QStringLiteral("JOSÉ DOROTEO ARANGO ARÁMBULA"));
    const qsizetype email = text->indexOf(QStringLiteral("panchovilla@gmail.com"));
    // The last line of page one ("formatos de vídeo"), whose accent the engine may miss.
    const qsizetype pageOneEnd = text->indexOf(QStringLiteral("conversor de formatos de v"));
    const qsizetype pageTwoStart = text->indexOf(QStringLiteral("EXPERIENCIA EN ÁMBITO ACADÉMICO"));
    const qsizetype pageTwoEnd = text->indexOf(QStringLiteral("Revolutions"));
    // Nothing may come before the name, not even a stray mark read from the page's edge.
    QVERIFY2(name == 0, qPrintable(text->left(300)));
    // The five positions must rise, which proves the order of lines within each page as well as
    // that of the pages. A phrase that was not found has position -1 and breaks the chain.
    QVERIFY2(email > name && pageOneEnd > email && pageTwoStart > pageOneEnd && pageTwoEnd > pageTwoStart,
             qPrintable(*text));
    for (const QStringView word :
         {u"EDUCACIÓN", u"Maestría", u"Matemáticas", u"Imágenes", u"Politécnico", u"didácticos", u"Diseñé"})
        QVERIFY2(text->contains(word), qPrintable(word.toString()));
    // Each page is reported once, in order, although pages may be recognised side by side.
    QCOMPARE(progress, (QList<Progress>{{1, 2}, {2, 2}}));
}

void TestResumeTextReader::textPdfNeverCallsOcr_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("es unam 1 page") << QStringLiteral("es-unam-curriculum-1page.pdf");
    QTest::newRow("en awesomecv two columns") << QStringLiteral("en-awesomecv-twocolumn.pdf");
    QTest::newRow("en awesomecv 5 pages") << QStringLiteral("en-awesomecv-cv-multipage.pdf");
    // A photo beside the text: the page has text of its own, so it is not read again.
    QTest::newRow("es moderncv with photo") << QStringLiteral("es-moderncv-template.pdf");
}

void TestResumeTextReader::textPdfNeverCallsOcr()
{
    QFETCH(QString, file);
    const QByteArray bytes = fixture(file);
    CountingRecogniser counter;
    ResumeTextReading reading;
    reading.recognise = counter();
    QList<Progress> progress;
    const ReadResult text = readAndWait(bytes, reading, &progress);
    QVERIFY2(text, qPrintable(text.error()));
    QCOMPARE(counter.calls->load(), 0);
    // Progress tells of recognition alone, so a PDF with text on its pages reports none.
    QVERIFY(progress.isEmpty());

    // The same text as the extraction on the GUI thread gives.
    QBuffer buffer;
    // The data must be set before the buffer is opened, since an open buffer refuses it.
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // The document reads from the buffer while it is in use. Declared after it, the document is
    // destroyed first.
    QPdfDocument document;
    document.load(&buffer);
    QCOMPARE(*text, extractResumeText(document));
}

void TestResumeTextReader::mixedPdfKeepsTextAndReadsTheImage()
{
    const QByteArray pdf = buildPdf({
        {{QStringLiteral("Licenciatura en Biología, Universidad de Sevilla"),
          QStringLiteral("Correo: lucia_ortiz@ejemplo.es")},
         false},
        {{QStringLiteral("Experiencia en laboratorio de genética"),
          QStringLiteral("Idiomas: español, inglés y alemán")},
         true},
        {{QStringLiteral("Referencias disponibles a petición")}, false},
    });
    {
        // The builder did what the test needs: text on pages 1 and 3, none on page 2.
        QBuffer buffer;
        buffer.setData(pdf);
        buffer.open(QIODevice::ReadOnly);
        QPdfDocument document;
        document.load(&buffer);
        QCOMPARE(document.pageCount(), 3);
        // Uses the filter and the check for letters and digits together, so "no text" means here
        // what is left after cleaning, not an empty text layer.
        QVERIFY(holdsResumeText(cleanResumeText(resumePageText(document, 0))));
        QVERIFY(!holdsResumeText(cleanResumeText(resumePageText(document, 1))));
    }

    QList<Progress> progress;
    // Goes through the real engine, so the middle page's lines must really be recognised from the
    // picture.
    const ReadResult text = readAndWait(pdf, {}, &progress);
    QVERIFY2(text, qPrintable(text.error()));
    QVERIFY2(text->startsWith(QStringLiteral("Licenciatura en Biología Universidad de Sevilla\n"
                                             "Correo: lucia_ortiz@ejemplo.es\n")),
             qPrintable(*text));
    const qsizetype read = text->indexOf(QStringLiteral("Experiencia en laboratorio de genética"));
    const qsizetype languages = text->indexOf(QStringLiteral("Idiomas: español inglés y alemán"));
    const qsizetype last = text->indexOf(QStringLiteral("Referencias disponibles a petición"));
    QVERIFY2(read > 0 && languages > read && last > languages, qPrintable(*text));
    // The text pages report nothing, but they do count in the total: page 2 of 3.
    QCOMPARE(progress, (QList<Progress>{{2, 3}}));
}

void TestResumeTextReader::pagesAreReadInParallelWithinTheBound()
{
    QList<PageSpec> pages;
    // The height tells the recogniser which page it has: page i is 297 + 10 * i millimetres high,
    // so i = 2 gives 317, and (317 - 297) / 10 is 2 again.
    for (int i = 0; i < 5; ++i)
        pages.append({{QStringLiteral("Página")}, true, 10 * i});
    const QByteArray pdf = buildPdf(pages);

    // What the readings share, guarded by the mutex: how many are under way, the highest number
    // seen at once, and how many were started in all.
    struct Load
    {
        QMutex mutex;
        int running = 0;
        int most = 0;
        int started = 0;
    };
    auto load = std::make_shared<Load>();
    ResumeTextReading reading;
    reading.parallelPages = 2;
    // The bound is the pool's: the page clean-up, whose time varies with the machine's
    // load, is left out so that the readings overlap as the sleeps below intend.
    reading.image = {300, 0, false, false, false};
    reading.recognise = [load](const QImage& image, int dotsPerInch, const PageOcrLimits&) -> PageResult {
        {
            // The lock is held for the counting alone. Kept during the sleep, it would let one
            // reading run at a time and the peak would never reach 2.
            QMutexLocker lock(&load->mutex);
            ++load->started;
            load->most = std::max(load->most, ++load->running);
        }
        // The page's number from its height; earlier pages take longer, so that they
        // finish after later ones.
        const int page = qRound((image.height() * 25.4 / dotsPerInch - 297) / 10);
        // The first page sleeps 600 ms and the fifth 600 - 80 * 4 = 280 ms. The rounding above
        // absorbs the fraction lost when the page height became whole pixels.
        QThread::msleep(600 - 80 * page);
        QMutexLocker lock(&load->mutex);
        --load->running;
        return QStringLiteral("página%1").arg(page + 1);
    };
    const ReadResult text = readAndWait(pdf, reading);
    QVERIFY2(text, qPrintable(text.error()));
    // Exactly 2 checks both sides: never more than the bound, and really in parallel, not one
    // after another.
    QCOMPARE(load->most, 2);
    // Five pages give five calls, so no page is handed to the recogniser twice.
    QCOMPARE(load->started, 5);
    // The texts stay in page order whatever finished first.
    QCOMPARE(*text, QStringLiteral("página1\npágina2\npágina3\npágina4\npágina5"));
}

void TestResumeTextReader::failedPageEndsWithItsReason_data()
{
    QTest::addColumn<PageOcrFailure>("failure");
    QTest::addColumn<bool>("ends");
    QTest::addColumn<QString>("reason");
    QTest::newRow("failed") << PageOcrFailure::failed << true
                            << QStringLiteral("no se pudo reconocer el texto de la página 2.");
    // The recogniser in this test fails at once, so the 60 seconds in the message are the limit in
    // force and not a measured time.
    QTest::newRow("timed out") << PageOcrFailure::timedOut << true
                               << QStringLiteral(
                                      "el reconocimiento de texto de la página 2 no terminó en 60 segundos.");
    // Without the engine the page stays as it came: the text pages alone.
    QTest::newRow("engine unavailable") << PageOcrFailure::unavailable << false << QString();
}

void TestResumeTextReader::failedPageEndsWithItsReason()
{
    QFETCH(PageOcrFailure, failure);
    QFETCH(bool, ends);
    QFETCH(QString, reason);
    // Two pages fail, and the expected messages name page 2, the first of them in page order.
    const QByteArray pdf = buildPdf({{{QStringLiteral("Ana Gómez")}, false},
                                     {{QStringLiteral("Imagen")}, true},
                                     {{QStringLiteral("Imagen")}, true}});
    ResumeTextReading reading;
    reading.recognise = [failure](const QImage&, int, const PageOcrLimits&) -> PageResult {
        return tl::unexpected(failure);
    };
    const ReadResult text = readAndWait(pdf, reading);
    if (ends) {
        QVERIFY(!text);
        QCOMPARE(text.error(), reason);
    } else {
        // A missing engine is no error for the reader: the text layer of page 1 comes back alone,
        // with no trace of the two pictures.
        QVERIFY2(text, qPrintable(text.error()));
        QCOMPARE(*text, QStringLiteral("Ana Gómez"));
    }
}

void TestResumeTextReader::unreadPageIsToldAndTheRestReads_data()
{
    QTest::addColumn<QString>("recognised");
    QTest::newRow("nothing") << QString();
    // Marks the filter drops are no text either.
    QTest::newRow("only marks") << QStringLiteral("— , ;\n");
}

void TestResumeTextReader::unreadPageIsToldAndTheRestReads()
{
    QFETCH(QString, recognised);
    // Page 2 holds ink that gives no text; page 3 is white and was simply empty.
    const QByteArray pdf = buildPdf({{{QStringLiteral("Ana Gómez")}, false},
                                     {{QStringLiteral("Experiencia en laboratorio")}, true},
                                     {{}, true},
                                     {{QStringLiteral("Referencias")}, false}});
    ResumeTextReading reading;
    // Gives the same answer for whatever page it gets, so the difference between pages 2 and 3
    // must come from the page images and not from the recogniser.
    reading.recognise = [recognised](const QImage&, int, const PageOcrLimits&) -> PageResult {
        return recognised;
    };
    // Stands before the reading starts, so that nothing the reading prints is missed.
    ConsoleCapture console;
    std::optional<tl::expected<ReadResumeText, QString>> result;
    // Like the helper in readAndWait, but for the reading that also lists the pages it could not
    // read.
    auto run = [](auto& out, QByteArray bytes, ResumeTextReading how) -> QCoro::Task<> {
        QCoro::Task<tl::expected<ReadResumeText, QString>> task = readResumeTextWithGaps(bytes, {}, how);
        out = co_await task;
    };
    QCoro::Task<> task = run(result, pdf, reading);
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 60'000);
    // There are two layers here: the optional says that the reading ended, and the expected inside
    // it says whether it succeeded.
    QVERIFY2(*result, qPrintable((*result).error()));
    // The two pages without text leave no empty line: one line feed joins page 1 to page 4.
    QCOMPARE((*result)->text, QStringLiteral("Ana Gómez\nReferencias"));
    // Numbered from 1. Page 3 is left out because a blank page has lost nothing.
    QCOMPARE((*result)->unreadPages, QList<int>{2});
    QCOMPARE(console.lines(),
             QStringList{QStringLiteral("OCR could not read page 2 of 4: it holds marks but no "
                                        "text was recognised; the résumé goes on without it")});
}

void TestResumeTextReader::addressIsRepairedInOcrTextOnly()
{
    // The text layer is the PDF's own and stays as it is; the OCR text has its "@" back.
    const QByteArray pdf =
        buildPdf({{{QStringLiteral("Correo: anaOgmail.com")}, false}, {{QStringLiteral("Imagen")}, true}});
    ResumeTextReading reading;
    reading.recognise = [](const QImage&, int, const PageOcrLimits&) -> PageResult {
        return QStringLiteral("Correo: luis.perezQgmail.com");
    };
    const ReadResult text = readAndWait(pdf, reading);
    QVERIFY2(text, qPrintable(text.error()));
    // Both addresses have a letter for the at sign, but just the recognised one is mended.
    QCOMPARE(*text, QStringLiteral("Correo: anaOgmail.com\nCorreo: luis.perez@gmail.com"));
}

void TestResumeTextReader::scanIsRenderedFromItsOwnResolution()
{
    // The fixture's pages are JPEGs of about 150 dpi, each filling its page; a photo beside
    // text is no scan of the page.
    const QByteArray scan = fixture(QStringLiteral("es-scan-imageonly-2page.pdf"));
    const std::shared_ptr<QPdfDocument> document = openPdf(scan);
    QVERIFY(document);
    const QList<QSize> images = embeddedImageSizes(scan);
    QCOMPARE(images.size(), 2);
    for (int page = 0; page < 2; ++page) {
        const int dotsPerInch = pageImageDotsPerInch(images, document->pagePointSize(page));
        // A scan seldom fits its page to the pixel, so a narrow range is accepted and not one
        // exact value.
        QVERIFY2(dotsPerInch >= 148 && dotsPerInch <= 156, qPrintable(QString::number(dotsPerInch)));
    }
    const QByteArray withPhoto = fixture(QStringLiteral("es-moderncv-template.pdf"));
    const std::shared_ptr<QPdfDocument> photoDocument = openPdf(withPhoto);
    QVERIFY(photoDocument);
    // Zero stands for "no image fills this page", which the reader must not take for a resolution.
    QCOMPARE(pageImageDotsPerInch(embeddedImageSizes(withPhoto), photoDocument->pagePointSize(0)), 0);

    // Kept at its own resolution, the engine gets the scan's pixels; scaled, its small
    // type is enlarged to the x-height asked for.
    OcrImageOptions own;
    // Zero turns off the enlargement of small type, so the page is rendered at the resolution
    // passed in.
    own.xHeight = 0;
    const int ownDotsPerInch = pageImageDotsPerInch(images, document->pagePointSize(0));
    const OcrPageImage kept = renderPageForOcr(*document, 0, own, ownDotsPerInch);
    QCOMPARE(kept.dotsPerInch, ownDotsPerInch);
    // A point is 1/72 of an inch: a page 595 points wide at 150 dpi would be 595 * 150 / 72, or
    // 1240 pixels.
    QCOMPARE(kept.image.width(), qRound(document->pagePointSize(0).width() * ownDotsPerInch / 72));
    QVERIFY(kept.holdsInk);
    // The reader finds the resolution itself and hands it on with the page.
    ResumeTextReading reading;
    reading.image = own;
    auto given = std::make_shared<QList<int>>();
    auto mutex = std::make_shared<QMutex>();
    reading.recognise = [given, mutex](const QImage&, int dotsPerInch, const PageOcrLimits&) -> PageResult {
        // The two pages may be recognised on different threads, and appending to the list is not
        // safe without the lock.
        QMutexLocker lock(mutex.get());
        given->append(dotsPerInch);
        return QStringLiteral("leída");
    };
    QVERIFY(readAndWait(scan, reading));
    // One entry for each page. The resolution is the one found for page 1, so both pages must give
    // the same value.
    QCOMPARE(*given, (QList<int>{ownDotsPerInch, ownDotsPerInch}));
    // The default options enlarge the type, so about 150 dpi must rise above 250, with 600 as the
    // upper end.
    const OcrPageImage scaled = renderPageForOcr(*document, 0, OcrImageOptions{}, ownDotsPerInch);
    QVERIFY2(scaled.dotsPerInch > 250 && scaled.dotsPerInch <= 600,
             qPrintable(QString::number(scaled.dotsPerInch)));
    const int expected = qRound(document->pagePointSize(0).width() * scaled.dotsPerInch / 72);
    // The width may differ from the computed one by 1%: for an expected 2479 pixels, integer
    // division allows 24.
    QVERIFY2(std::abs(scaled.image.width() - expected) <= expected / 100,
             qPrintable(QStringLiteral("%1 for %2").arg(scaled.image.width()).arg(expected)));
}

void TestResumeTextReader::realEngineHonoursTheTimeLimit()
{
    ResumeTextReading reading;
    // Far too short for the engine to finish a page, so the limit is sure to be reached.
    reading.pageTimeLimit = std::chrono::milliseconds(300);
    QElapsedTimer clock;
    clock.start();
    const ReadResult text = readAndWait(fixture(QStringLiteral("es-scan-imageonly-2page.pdf")), reading);
    QVERIFY(!text);
    // Just the start of the message is compared: it names page 1, and the part after it depends on
    // the limit.
    QVERIFY2(
        text.error().startsWith(QStringLiteral("el reconocimiento de texto de la página 1 no terminó en")),
        qPrintable(text.error()));
    // Well short of what reading the pages takes.
    QVERIFY2(clock.elapsed() < 2'500, qPrintable(QString::number(clock.elapsed())));
}

void TestResumeTextReader::unreadableBytesAreRefused()
{
    CountingRecogniser counter;
    ResumeTextReading reading;
    reading.recognise = counter();
    // The bytes begin with a PDF header, so the header alone must not be enough to be accepted.
    const ReadResult text = readAndWait(QByteArrayLiteral("%PDF-1.4 not really"), reading);
    QVERIFY(!text);
    QCOMPARE(text.error(), QStringLiteral("el archivo no es un PDF que se pueda leer."));
    // The refusal comes before any page reaches the recogniser.
    QCOMPARE(counter.calls->load(), 0);
}

// buildPdf draws text with fonts, which needs a GUI application, unlike the guiless tests.
QTEST_MAIN(TestResumeTextReader)
#include "tst_resumetextreader.moc"
