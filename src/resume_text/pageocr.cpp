#include "pageocr.h"

#include "common/console.h"

#include <algorithm>
#include <leptonica/allheaders.h>
#include <limits>
#include <memory>
#include <mutex>
#include <omp.h>
#include <QByteArray>
#include <QElapsedTimer>
#include <QtGlobal>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

namespace {

constexpr const char* languages = "spa+eng";

struct EngineDeleter
{
    void operator()(tesseract::TessBaseAPI* api) const
    {
        api->End();
        delete api;
    }
};
using Engine = std::unique_ptr<tesseract::TessBaseAPI, EngineDeleter>;

// Said once per run, whichever thread finds out first.
void reportUnavailable()
{
    static std::once_flag once;
    std::call_once(once, [] {
        console::line(QStringLiteral("OCR unavailable: Tesseract could not load its language data (") +
                      QLatin1String(languages) +
                      QStringLiteral("); pages without text are left without text"));
    });
}

Engine startEngine()
{
    // Pages are read in parallel, one per core; the engine's own OpenMP threads on top
    // of that only contend for the same cores (a page took twice as long with them).
    omp_set_num_threads(1);
    omp_set_dynamic(1);
    Engine api(new tesseract::TessBaseAPI);
    // Tesseract's own diagnostics would otherwise land on the console between our lines.
    api->SetVariable("debug_file", "/dev/null");
    // The data path comes from TESSDATA_PREFIX or the packaged default.
    if (api->Init(nullptr, languages, tesseract::OEM_LSTM_ONLY) != 0)
        return nullptr;
    // A résumé page: columns, headings and blocks found by the engine's layout analysis,
    // which also follows text lines that a scanner fed slightly askew.
    api->SetPageSegMode(tesseract::PSM_AUTO);
    return api;
}

// One engine per thread: an engine holds the state of the page it reads and cannot be
// shared, and starting one (loading both languages) costs more than reading a page.
tesseract::TessBaseAPI* threadEngine()
{
    thread_local Engine engine = startEngine();
    return engine.get();
}

bool cancelRequested(void* limits, int /*words*/)
{
    const auto* given = static_cast<const PageOcrLimits*>(limits);
    return given->cancelled && given->cancelled();
}

struct Reading
{
    QString text;
    int words = 0;
    double confidence = 0; // summed over the words, each from 0 to 100
};

// Reads the page in the given segmentation mode; the engine is left cleared.
tl::expected<Reading, PageOcrFailure> readOnce(tesseract::TessBaseAPI* api, const QImage& grey,
                                               int dotsPerInch, tesseract::PageSegMode mode,
                                               const PageOcrLimits& limits,
                                               std::chrono::milliseconds timeLimit)
{
    api->SetPageSegMode(mode);
    api->SetImage(grey.constBits(), grey.width(), grey.height(), 1, int(grey.bytesPerLine()));
    api->SetSourceResolution(dotsPerInch);

    tesseract::ETEXT_DESC monitor;
    monitor.cancel = &cancelRequested;
    monitor.cancel_this = const_cast<PageOcrLimits*>(&limits);
    monitor.set_deadline_msecs(
        int(std::clamp<qint64>(timeLimit.count(), 1, std::numeric_limits<int>::max())));
    const int status = api->Recognize(&monitor);
    const bool timedOut = monitor.deadline_exceeded();
    const bool cancelled = limits.cancelled && limits.cancelled();
    if (status != 0 || timedOut || cancelled) {
        api->Clear();
        if (cancelled)
            return tl::unexpected(PageOcrFailure::cancelled);
        return tl::unexpected(timedOut ? PageOcrFailure::timedOut : PageOcrFailure::failed);
    }
    Reading reading;
    if (const std::unique_ptr<tesseract::ResultIterator> words(api->GetIterator()); words) {
        do {
            const std::unique_ptr<char[]> word(words->GetUTF8Text(tesseract::RIL_WORD));
            if (!word || !*word.get())
                continue;
            ++reading.words;
            reading.confidence += std::max(0.0f, words->Confidence(tesseract::RIL_WORD));
        } while (words->Next(tesseract::RIL_WORD));
    }
    const std::unique_ptr<char[]> text(api->GetUTF8Text());
    reading.text = text ? QString::fromUtf8(text.get()) : QString();
    api->Clear();
    return reading;
}

// The marks of the page, as many as its letters give and a few more.
int marksOn(const QImage& grey)
{
    PIX* pix = pixCreate(grey.width(), grey.height(), 1);
    if (!pix)
        return 0;
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* line = grey.constScanLine(y);
        l_uint32* out = pixGetData(pix) + qsizetype(y) * pixGetWpl(pix);
        for (int x = 0; x < grey.width(); ++x)
            if (line[x] < 128)
                SET_DATA_BIT(out, x);
    }
    l_int32 count = 0;
    pixCountConnComp(pix, 8, &count);
    pixDestroy(&pix);
    return count;
}

// A reading is poor when the engine doubts most of its words (a page read well averages
// over 90; damaged pages read well still average 85 to 90, and a second reading of those
// found no more of their words while it doubled their time), or found far fewer words
// than the page's marks make (a word is some six marks; a block the layout analysis took
// for a picture gives none).
bool isPoor(const Reading& reading, int marks)
{
    constexpr double doubtfulConfidence = 60;
    if (reading.words == 0)
        return marks > 0;
    return reading.confidence / reading.words < doubtfulConfidence || reading.words * 20 < marks;
}

tl::expected<QString, PageOcrFailure> recognise(const QImage& page, int dotsPerInch,
                                                const PageOcrLimits& limits, bool secondReading)
{
    tesseract::TessBaseAPI* api = threadEngine();
    if (!api) {
        reportUnavailable();
        return tl::unexpected(PageOcrFailure::unavailable);
    }
    if (page.isNull())
        return tl::unexpected(PageOcrFailure::failed);

    const QImage grey =
        page.format() == QImage::Format_Grayscale8 ? page : page.convertToFormat(QImage::Format_Grayscale8);
    QElapsedTimer clock;
    clock.start();
    const auto first = readOnce(api, grey, dotsPerInch, tesseract::PSM_AUTO, limits, limits.timeLimit);
    if (!first)
        return tl::unexpected(first.error());
    if (!secondReading || !isPoor(*first, marksOn(grey)))
        return first->text;
    // Sparse text: every line found wherever it stands, without the layout analysis that
    // may have taken a shaded column or a table for a picture.
    const auto left = limits.timeLimit - std::chrono::milliseconds(clock.elapsed());
    const PageReading kept{first->text, first->confidence};
    if (left <= std::chrono::milliseconds::zero())
        return keptReading(kept, tl::unexpected(PageOcrFailure::timedOut));
    const auto second = readOnce(api, grey, dotsPerInch, tesseract::PSM_SPARSE_TEXT, limits, left);
    if (!second)
        return keptReading(kept, tl::unexpected(second.error()));
    return keptReading(kept, PageReading{second->text, second->confidence});
}

} // namespace

tl::expected<QString, PageOcrFailure> keptReading(const PageReading& first,
                                                  const tl::expected<PageReading, PageOcrFailure>& second)
{
    // A second reading that ran out of time or failed takes nothing from the first: the
    // page was read, if poorly.
    if (!second)
        return second.error() == PageOcrFailure::cancelled
                   ? tl::unexpected(PageOcrFailure::cancelled)
                   : tl::expected<QString, PageOcrFailure>(first.text);
    // The second replaces the first only when clearly better: two readings of a page read
    // well differ by a word or two either way.
    return second->confidence > 1.02 * first.confidence ? second->text : first.text;
}

tl::expected<QString, PageOcrFailure> recognisePage(const QImage& page, int dotsPerInch,
                                                    const PageOcrLimits& limits)
{
    return recognise(page, dotsPerInch, limits, true);
}

tl::expected<QString, PageOcrFailure> recognisePageOnce(const QImage& page, int dotsPerInch,
                                                        const PageOcrLimits& limits)
{
    return recognise(page, dotsPerInch, limits, false);
}
