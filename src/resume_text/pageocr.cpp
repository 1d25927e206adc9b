#include "pageocr.h"

#include "common/console.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>
#include <omp.h>
#include <QByteArray>
#include <QtGlobal>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>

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

} // namespace

tl::expected<QString, PageOcrFailure> recognisePage(const QImage& page, int dotsPerInch,
                                                    const PageOcrLimits& limits)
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
    api->SetImage(grey.constBits(), grey.width(), grey.height(), 1, int(grey.bytesPerLine()));
    api->SetSourceResolution(dotsPerInch);

    tesseract::ETEXT_DESC monitor;
    monitor.cancel = &cancelRequested;
    monitor.cancel_this = const_cast<PageOcrLimits*>(&limits);
    monitor.set_deadline_msecs(
        int(std::clamp<qint64>(limits.timeLimit.count(), 1, std::numeric_limits<int>::max())));
    const int status = api->Recognize(&monitor);
    const bool timedOut = monitor.deadline_exceeded();
    const bool cancelled = limits.cancelled && limits.cancelled();
    if (status != 0 || timedOut || cancelled) {
        api->Clear();
        if (cancelled)
            return tl::unexpected(PageOcrFailure::cancelled);
        return tl::unexpected(timedOut ? PageOcrFailure::timedOut : PageOcrFailure::failed);
    }
    const std::unique_ptr<char[]> text(api->GetUTF8Text());
    api->Clear();
    return text ? QString::fromUtf8(text.get()) : QString();
}
