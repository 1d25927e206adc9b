#include "resumetextreader.h"

#include "common/console.h"
#include "emailrepair.h"
#include "pdfbytes.h"
#include "pdfimageresolution.h"
#include "resumetext.h"

#include <atomic>
#include <memory>
#include <optional>
#include <QCoreApplication>
#include <QCoroFuture>
#include <QElapsedTimer>
#include <QFuture>
#include <QList>
#include <QLocale>
#include <QPointer>
#include <QtConcurrent>
#include <QThread>
#include <QThreadPool>

namespace {

using PageResult = tl::expected<QString, PageOcrFailure>;

struct PdfPages
{
    bool readable = false;
    QStringList texts;
    // The resolution of the scan each page holds; 0 where none was found.
    QList<int> ownDotsPerInch;
    // What each page's text layer holds that the page does not show.
    QStringList hidden;
};

struct ScannedPage
{
    QString text;
    bool holdsInk = false;
};
using ScannedResult = tl::expected<ScannedPage, PageOcrFailure>;

// Reading a page takes a core for seconds; a pool of its own keeps OCR from holding up
// the short jobs of the global pool, and bounds the pages read at once. The application
// owns it, so that its threads, and the engines they hold, end while the application
// still stands rather than among the static destructors at exit.
QThreadPool& ocrPool(int parallelPages)
{
    static QPointer<QThreadPool> pool;
    if (!pool)
        pool = new QThreadPool(QCoreApplication::instance());
    const int wanted = parallelPages > 0 ? parallelPages : QThread::idealThreadCount();
    if (pool->maxThreadCount() != wanted)
        pool->setMaxThreadCount(wanted);
    return *pool;
}

// Set when the application quits, so that no page keeps its exit waiting.
std::atomic_bool& quitting()
{
    static std::atomic_bool flag = false;
    static const bool connected = [] {
        if (QCoreApplication* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { flag = true; });
        return true;
    }();
    Q_UNUSED(connected);
    return flag;
}

PdfPages readPages(const QByteArray& bytes)
{
    PdfPages pages;
    const std::shared_ptr<QPdfDocument> document = openPdf(bytes);
    if (!document)
        return pages;
    pages.readable = true;
    const QList<QSize> images = embeddedImageSizes(bytes);
    for (int page = 0; page < document->pageCount(); ++page) {
        PageTextParts parts = splitPageText(*document, page);
        pages.texts.append(std::move(parts.visible));
        pages.hidden.append(std::move(parts.hidden));
        pages.ownDotsPerInch.append(pageImageDotsPerInch(images, document->pagePointSize(page)));
    }
    return pages;
}

// Each page opens the document for itself: a QPdfDocument belongs to one thread, and
// opening costs little beside reading the page.
ScannedResult readScannedPage(const QByteArray& bytes, int page, int ownDotsPerInch,
                              const ResumeTextReading& reading, const std::shared_ptr<std::atomic_bool>& stop)
{
    QElapsedTimer clock;
    clock.start();
    if (*stop || quitting())
        return tl::unexpected(PageOcrFailure::cancelled);
    OcrPageImage image;
    {
        const std::shared_ptr<QPdfDocument> document = openPdf(bytes);
        if (!document)
            return tl::unexpected(PageOcrFailure::failed);
        image = renderPageForOcr(*document, page, reading.image, ownDotsPerInch);
    }
    if (image.image.isNull())
        return tl::unexpected(PageOcrFailure::failed);
    // Rendering counts against the page's time limit as well.
    const auto left = reading.pageTimeLimit - std::chrono::milliseconds(clock.elapsed());
    if (left <= std::chrono::milliseconds::zero())
        return tl::unexpected(PageOcrFailure::timedOut);
    // One flag stops the other pages once one has failed; quitting stops them all.
    const PageOcrLimits limits{left, [stop] { return stop->load() || quitting().load(); }};
    const PageResult text = reading.recognise(image.image, image.dotsPerInch, limits);
    if (!text)
        return tl::unexpected(text.error());
    return ScannedPage{repairEmailAddresses(*text), image.holdsInk};
}

QString failureReason(PageOcrFailure failure, int pageNumber, std::chrono::milliseconds limit)
{
    if (failure == PageOcrFailure::timedOut) {
        const QLocale spanish(QLocale::Spanish);
        const double seconds = double(limit.count()) / 1000.0;
        return QStringLiteral("el reconocimiento de texto de la página %1 no terminó en %2 segundos.")
            .arg(pageNumber)
            .arg(spanish.toString(seconds, 'f', limit.count() % 1000 == 0 ? 0 : 1));
    }
    return QStringLiteral("no se pudo reconocer el texto de la página %1.").arg(pageNumber);
}

} // namespace

// Awaited futures are kept in named locals, never as temporaries inside a co_await
// expression: g++ 12 destroys such temporaries twice.
QCoro::Task<tl::expected<QString, QString>> readResumeText(QByteArray pdfBytes, OcrProgress progress,
                                                           ResumeTextReading reading)
{
    QCoro::Task<tl::expected<ReadResumeText, QString>> withGaps =
        readResumeTextWithGaps(std::move(pdfBytes), std::move(progress), std::move(reading));
    const tl::expected<ReadResumeText, QString> read = co_await withGaps;
    if (!read)
        co_return tl::unexpected(read.error());
    co_return read->text;
}

QCoro::Task<tl::expected<ReadResumeText, QString>>
readResumeTextWithGaps(QByteArray pdfBytes, OcrProgress progress, ResumeTextReading reading)
{
    quitting(); // connects to the application's quit on this, its thread
    QThreadPool& pool = ocrPool(reading.parallelPages);
    QFuture<PdfPages> scanning = QtConcurrent::run(&pool, [pdfBytes] { return readPages(pdfBytes); });
    PdfPages pages = co_await scanning;
    if (!pages.readable)
        co_return tl::unexpected(QStringLiteral("el archivo no es un PDF que se pueda leer."));

    const int pageCount = int(pages.texts.size());
    const auto stop = std::make_shared<std::atomic_bool>(false);
    QList<std::optional<QFuture<ScannedResult>>> scanned(pageCount);
    for (int page = 0; page < pageCount; ++page) {
        if (holdsResumeText(cleanResumeText(pages.texts.at(page))))
            continue;
        const int ownDotsPerInch = pages.ownDotsPerInch.at(page);
        scanned[page] = QtConcurrent::run(&pool, [pdfBytes, page, ownDotsPerInch, reading, stop] {
            return readScannedPage(pdfBytes, page, ownDotsPerInch, reading, stop);
        });
    }

    QList<int> unread;
    for (int page = 0; page < pageCount; ++page) {
        if (!scanned.at(page))
            continue;
        if (progress)
            progress(page + 1, pageCount);
        QFuture<ScannedResult> pageReading = *scanned.at(page);
        const ScannedResult result = co_await pageReading;
        if (result) {
            pages.texts[page] = result->text;
            if (result->holdsInk && !holdsResumeText(cleanResumeText(result->text))) {
                unread.append(page + 1);
                console::line(
                    QStringLiteral("OCR could not read page %1 of %2: it holds marks but no text was "
                                   "recognised; the résumé goes on without it")
                        .arg(page + 1)
                        .arg(pageCount));
            }
            continue;
        }
        if (result.error() == PageOcrFailure::unavailable)
            continue; // said on the console; the page stays as it came
        *stop = true;
        co_return tl::unexpected(failureReason(result.error(), page + 1, reading.pageTimeLimit));
    }
    ReadResumeText text{cleanResumeText(joinResumePages(pages.texts)), unread, {}};
    for (int page = 0; page < pageCount; ++page) {
        if (pages.hidden.at(page).isEmpty())
            continue;
        if (!text.hidden.text.isEmpty())
            text.hidden.text += u'\n';
        text.hidden.text += pages.hidden.at(page);
        text.hidden.pages.append(page + 1);
    }
    // Once per reading: the cache and the queue read a résumé once.
    if (!text.hidden.isEmpty())
        console::line(text.hidden.consoleLine());
    co_return text;
}
