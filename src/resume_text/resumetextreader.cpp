#include "resumetextreader.h"

#include "pdfbytes.h"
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
};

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
    for (int page = 0; page < document->pageCount(); ++page)
        pages.texts.append(resumePageText(*document, page));
    return pages;
}

// Each page opens the document for itself: a QPdfDocument belongs to one thread, and
// opening costs little beside reading the page.
PageResult readScannedPage(const QByteArray& bytes, int page, const ResumeTextReading& reading,
                           const std::shared_ptr<std::atomic_bool>& stop)
{
    QElapsedTimer clock;
    clock.start();
    if (*stop || quitting())
        return tl::unexpected(PageOcrFailure::cancelled);
    QImage image;
    {
        const std::shared_ptr<QPdfDocument> document = openPdf(bytes);
        if (!document)
            return tl::unexpected(PageOcrFailure::failed);
        image = renderPageForOcr(*document, page, reading.image);
    }
    if (image.isNull())
        return tl::unexpected(PageOcrFailure::failed);
    // Rendering counts against the page's time limit as well.
    const auto left = reading.pageTimeLimit - std::chrono::milliseconds(clock.elapsed());
    if (left <= std::chrono::milliseconds::zero())
        return tl::unexpected(PageOcrFailure::timedOut);
    // One flag stops the other pages once one has failed; quitting stops them all.
    const PageOcrLimits limits{left, [stop] { return stop->load() || quitting().load(); }};
    return reading.recognise(image, reading.image.dotsPerInch, limits);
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
    quitting(); // connects to the application's quit on this, its thread
    QThreadPool& pool = ocrPool(reading.parallelPages);
    QFuture<PdfPages> scanning = QtConcurrent::run(&pool, [pdfBytes] { return readPages(pdfBytes); });
    PdfPages pages = co_await scanning;
    if (!pages.readable)
        co_return tl::unexpected(QStringLiteral("el archivo no es un PDF que se pueda leer."));

    const int pageCount = int(pages.texts.size());
    const auto stop = std::make_shared<std::atomic_bool>(false);
    QList<std::optional<QFuture<PageResult>>> scanned(pageCount);
    for (int page = 0; page < pageCount; ++page) {
        if (holdsResumeText(cleanResumeText(pages.texts.at(page))))
            continue;
        scanned[page] = QtConcurrent::run(&pool, [pdfBytes, page, reading, stop] {
            return readScannedPage(pdfBytes, page, reading, stop);
        });
    }

    for (int page = 0; page < pageCount; ++page) {
        if (!scanned.at(page))
            continue;
        if (progress)
            progress(page + 1, pageCount);
        QFuture<PageResult> pageReading = *scanned.at(page);
        const PageResult result = co_await pageReading;
        if (result) {
            pages.texts[page] = *result;
            continue;
        }
        if (result.error() == PageOcrFailure::unavailable)
            continue; // said on the console; the page stays as it came
        *stop = true;
        co_return tl::unexpected(failureReason(result.error(), page + 1, reading.pageTimeLimit));
    }
    co_return cleanResumeText(joinResumePages(pages.texts));
}
