#include "resumetextreader.h"

#include "common/console.h"
#include "emailrepair.h"
#include "hyphenatedwords.h"
#include "pdfbytes.h"
#include "pdfimageresolution.h"
#include "resumetext.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <QCoreApplication>
#include <QCoroFuture>
#include <QElapsedTimer>
#include <QFuture>
#include <QList>
#include <QLocale>
#include <QPointer>
#include <QScopeGuard>
#include <QSemaphore>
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
// What one page at `dotsPerInch` costs while it is read: the rendered page and its
// copies (four bytes a pixel, twice, and the grey one) and the engine's own images.
qint64 pageCost(const QSizeF& points, int dotsPerInch)
{
    const double pixels = points.width() * points.height() * dotsPerInch * dotsPerInch / (72.0 * 72.0);
    return qint64(pixels * 24.0) + (qint64(64) << 20);
}

// The resolution at which the page stays within `maximumPixels`, never above `wanted`.
int pageResolution(const QSizeF& points, int wanted, qint64 maximumPixels)
{
    const double square = points.width() * points.height() / (72.0 * 72.0);
    if (square <= 0 || maximumPixels <= 0)
        return wanted;
    const int fitting = int(std::floor(std::sqrt(double(maximumPixels) / square)));
    return std::clamp(fitting, 1, wanted);
}

// The memory the pages being read share, counted in MiB. A page takes its share before
// it is rendered and gives it back once read.
class PageMemory
{
public:
    explicit PageMemory(qint64 budget)
        : m_units(budget > 0 ? int(std::min<qint64>(budget >> 20, std::numeric_limits<int>::max())) : 0)
        , m_free(m_units)
    {}
    int take(qint64 cost)
    {
        if (m_units <= 0)
            return 0;
        const int units = int(std::clamp<qint64>(cost >> 20, 1, m_units));
        m_free.acquire(units);
        return units;
    }
    void giveBack(int units)
    {
        if (units > 0)
            m_free.release(units);
    }

private:
    int m_units;
    QSemaphore m_free;
};

ScannedResult readScannedPage(const QByteArray& bytes, int page, int ownDotsPerInch,
                              const ResumeTextReading& reading, const std::shared_ptr<std::atomic_bool>& stop,
                              const std::shared_ptr<PageMemory>& memory)
{
    QElapsedTimer clock;
    clock.start();
    if (*stop || quitting())
        return tl::unexpected(PageOcrFailure::cancelled);
    OcrPageImage image;
    int share = 0;
    {
        const std::shared_ptr<QPdfDocument> document = openPdf(bytes);
        if (!document)
            return tl::unexpected(PageOcrFailure::failed);
        // A page of metres is rendered at a lower resolution, within the pixel budget.
        const QSizeF points = document->pagePointSize(page);
        OcrImageOptions options = reading.image;
        const int wanted = ownDotsPerInch > 0 ? std::clamp(ownDotsPerInch, 72, 600) : options.dotsPerInch;
        const int dotsPerInch = pageResolution(points, wanted, reading.maximumPagePixels);
        options.dotsPerInch = std::min(options.dotsPerInch, dotsPerInch);
        share = memory->take(pageCost(points, dotsPerInch));
        image = renderPageForOcr(*document, page, options, ownDotsPerInch > 0 ? dotsPerInch : 0);
    }
    const auto giveBack = qScopeGuard([&memory, share] { memory->giveBack(share); });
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
    return ScannedPage{repairEmailAddresses(joinHyphenatedWords(*text)), image.holdsInk};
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
    const auto memory = std::make_shared<PageMemory>(reading.pageMemoryBudget);
    QList<std::optional<QFuture<ScannedResult>>> scanned(pageCount);
    int scannedPages = 0;
    int leftUnread = 0;
    for (int page = 0; page < pageCount; ++page) {
        if (holdsResumeText(cleanResumeText(pages.texts.at(page))))
            continue;
        if (scannedPages == reading.maximumScannedPages) {
            ++leftUnread;
            continue;
        }
        ++scannedPages;
        const int ownDotsPerInch = pages.ownDotsPerInch.at(page);
        scanned[page] = QtConcurrent::run(&pool, [pdfBytes, page, ownDotsPerInch, reading, stop, memory] {
            return readScannedPage(pdfBytes, page, ownDotsPerInch, reading, stop, memory);
        });
    }
    if (leftUnread > 0)
        console::line(
            QStringLiteral("ℹ️ Text recognition reads at most %1 scanned pages of a PDF; %2 more were "
                           "left without text")
                .arg(reading.maximumScannedPages)
                .arg(leftUnread));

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
