#include "pageocr.h"

#include "common/console.h"
#include "emailrepair.h"

#include <algorithm>
#include <leptonica/allheaders.h>
#include <limits>
#include <memory>
#include <mutex>
#include <omp.h>
#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QRect>
#include <QRegularExpression>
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

// A text line that may hold an e-mail address, where the page's reading found it.
struct AddressLine
{
    QRect box;
    QString text;
};

struct Reading
{
    QString text;
    int words = 0;
    double confidence = 0; // summed over the words, each from 0 to 100
    QList<QRect> wordBoxes;
    QList<AddressLine> addressLines;
};

// The blank columns between the marks of a word's picture, from left to right. Ink is
// anything darker than the paper's light grey: a blurred letter's strokes are seldom
// black.
QList<int> inkGaps(const QImage& grey, const QRect& word, int* secondMarkLeft = nullptr)
{
    const QRect box = word.intersected(grey.rect());
    QList<int> gaps;
    if (secondMarkLeft)
        *secondMarkLeft = box.left();
    int blank = -1; // columns since the last ink; -1 before the first
    for (int x = box.left(); x <= box.right(); ++x) {
        bool ink = false;
        for (int y = box.top(); y <= box.bottom() && !ink; ++y)
            ink = grey.constScanLine(y)[x] < 200;
        if (!ink) {
            if (blank >= 0)
                ++blank;
            continue;
        }
        if (blank > 0) {
            if (gaps.isEmpty() && secondMarkLeft)
                *secondMarkLeft = x;
            gaps.append(blank);
        }
        blank = 0;
    }
    return gaps;
}

// An address word of the page's reading with a mark standing apart before it, and where
// the rest of the word lies.
struct IconWord
{
    QString word;
    QRect rest;
};

QList<IconWord> iconWordsOf(tesseract::TessBaseAPI* api, const QImage& grey)
{
    QList<IconWord> found;
    const std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
    if (!it)
        return found;
    do {
        const std::unique_ptr<char[]> read(it->GetUTF8Text(tesseract::RIL_WORD));
        int left, top, right, bottom;
        if (!read || !it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom))
            continue;
        const QString word = QString::fromUtf8(read.get());
        if (firstEmailAddress(repairEmailAddresses(word)).isEmpty())
            continue;
        const QRect box(QPoint(left, top), QPoint(right - 1, bottom - 1));
        int restLeft = left;
        if (leadingMarkStandsApart(inkGaps(grey, box, &restLeft), box.height()))
            found.append({word, QRect(QPoint(restLeft, top), box.bottomRight())});
    } while (it->Next(tesseract::RIL_WORD));
    return found;
}

QString readArea(tesseract::TessBaseAPI* api, const QImage& grey, const QRect& area, int dotsPerInch,
                 tesseract::PageSegMode mode, const PageOcrLimits& limits);

// The page's text with each address word that an icon stands before, read as letters
// stuck to it, without them: the rest of the word's picture is read on its own, and
// where that gives no address, the word's first sign or two go (see withoutLeadingIcon).
QString withoutIcons(tesseract::TessBaseAPI* api, const QImage& grey, int dotsPerInch,
                     const QList<IconWord>& words, QString text, const PageOcrLimits& limits)
{
    for (const IconWord& icon : words) {
        const int pad = std::max(2, icon.rest.height() / 4);
        const QString rest = readArea(api, grey, icon.rest.adjusted(-1, -pad, pad, pad), dotsPerInch,
                                      tesseract::PSM_SINGLE_LINE, limits)
                                 .trimmed();
        const QString repaired = repairEmailAddresses(rest);
        const bool address =
            !rest.contains(u' ') && !repaired.isEmpty() && firstEmailAddress(repaired) == repaired;
        text.replace(icon.word, address ? rest : withoutLeadingIcon(icon.word, true));
    }
    return text;
}

// The lines of the page's last reading that may hold an address it lost, at most a few:
// a page prints its candidate's address once, and the referees' near the end.
QList<AddressLine> addressLinesOf(tesseract::TessBaseAPI* api)
{
    constexpr int most = 6;
    QList<AddressLine> lines;
    const std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
    if (!it)
        return lines;
    do {
        const std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
        if (!text)
            continue;
        const QString line = QString::fromUtf8(text.get()).trimmed();
        int left, top, right, bottom;
        if (!mayHoldLostAddress(line) ||
            !it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom))
            continue;
        lines.append({QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)), line});
    } while (lines.size() < most && it->Next(tesseract::RIL_TEXTLINE));
    return lines;
}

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
            if (int left, top, right, bottom;
                words->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom))
                reading.wordBoxes.append(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)));
        } while (words->Next(tesseract::RIL_WORD));
    }
    const std::unique_ptr<char[]> text(api->GetUTF8Text());
    reading.text = text ? QString::fromUtf8(text.get()) : QString();
    const QList<IconWord> icons = iconWordsOf(api, grey);
    reading.addressLines = addressLinesOf(api);
    api->Clear();
    reading.text = withoutIcons(api, grey, dotsPerInch, icons, reading.text, limits);
    return reading;
}

// The area of the page, twice as large, recognised on its own in the given segmentation
// mode; false when it is empty, was cancelled or ran out of its time. The enlarged image
// stays in `larger`, since the engine's results point into it; the caller clears the engine.
bool recognizeEnlarged(tesseract::TessBaseAPI* api, const QImage& grey, const QRect& area, int dotsPerInch,
                       tesseract::PageSegMode mode, const PageOcrLimits& limits, QImage& larger)
{
    constexpr double scale = 2;
    const QRect inside = area.intersected(grey.rect());
    if (inside.isEmpty())
        return false;
    const QImage crop = grey.copy(inside);
    larger = crop.scaled(crop.size() * scale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    api->SetPageSegMode(mode);
    api->SetImage(larger.constBits(), larger.width(), larger.height(), 1, int(larger.bytesPerLine()));
    api->SetSourceResolution(int(std::lround(dotsPerInch * scale)));
    tesseract::ETEXT_DESC monitor;
    monitor.cancel = &cancelRequested;
    monitor.cancel_this = const_cast<PageOcrLimits*>(&limits);
    monitor.set_deadline_msecs(2'000);
    return api->Recognize(&monitor) == 0 && !monitor.deadline_exceeded();
}

// The line read again on its own, twice as large, as a block of text (its box
// may take in the foot of the line above, which a reading as one line would mix into
// it). Each word loses the icon an address may have before it (see
// withoutLeadingIcon). The line of that reading that gives an address, or else all its
// lines; empty when it gives nothing.
QString rereadLine(tesseract::TessBaseAPI* api, const QImage& grey, const QRect& line, int dotsPerInch,
                   const PageOcrLimits& limits)
{
    const int pad = std::max(4, line.height() / 2);
    QImage larger;
    QStringList lines;
    if (recognizeEnlarged(api, grey, line.adjusted(-pad, -pad, pad, pad), dotsPerInch,
                          tesseract::PSM_SINGLE_BLOCK, limits, larger)) {
        const std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
        QStringList words;
        if (it && !it->Empty(tesseract::RIL_WORD)) {
            do {
                const std::unique_ptr<char[]> read(it->GetUTF8Text(tesseract::RIL_WORD));
                int left, top, right, bottom;
                if (read && it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom)) {
                    const QRect box(QPoint(left, top), QPoint(right - 1, bottom - 1));
                    words.append(
                        withoutLeadingIcon(QString::fromUtf8(read.get()),
                                           leadingMarkStandsApart(inkGaps(larger, box), box.height())));
                }
                if (it->IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_WORD)) {
                    lines.append(words.join(u' '));
                    words.clear();
                }
            } while (it->Next(tesseract::RIL_WORD));
        }
        if (!words.isEmpty())
            lines.append(words.join(u' '));
    }
    api->Clear();
    for (const QString& read : lines)
        if (!firstEmailAddress(repairEmailAddresses(read)).isEmpty())
            return read;
    return lines.join(u'\n');
}

// The area read on its own, twice as large, in the given segmentation mode; its text,
// empty when it gives none. The engine is left cleared.
QString readArea(tesseract::TessBaseAPI* api, const QImage& grey, const QRect& area, int dotsPerInch,
                 tesseract::PageSegMode mode, const PageOcrLimits& limits)
{
    QImage larger;
    QString text;
    if (recognizeEnlarged(api, grey, area, dotsPerInch, mode, limits, larger)) {
        const std::unique_ptr<char[]> read(api->GetUTF8Text());
        text = read ? QString::fromUtf8(read.get()) : QString();
    }
    api->Clear();
    return text;
}

// Each line of the reading that may hold an address is read again, closer; its new
// reading takes the old one's place where it gives an address that differs (see
// withRereadLine).
QString withAddressesReread(tesseract::TessBaseAPI* api, const QImage& grey, int dotsPerInch,
                            const Reading& reading, const PageOcrLimits& limits)
{
    QString text = reading.text;
    for (const AddressLine& line : reading.addressLines) {
        if (limits.cancelled && limits.cancelled())
            break;
        text = withRereadLine(text, line.text, rereadLine(api, grey, line.box, dotsPerInch, limits));
    }
    return text;
}

// A reading is poor when the engine doubts most of its words (a page read well averages
// over 90; damaged pages read well still average 85 to 90, and a second reading of those
// found no more of their words while it doubled their time), or left a block of letters
// unread (a block the layout analysis took for a picture gives none): some ten words'
// letters outside every word it found. Counting all the page's marks instead sent pages
// read whole to a second reading for their icons, charts and specks.
bool isPoor(const Reading& reading, const QImage& grey)
{
    constexpr double doubtfulConfidence = 60;
    constexpr int unreadBlock = 60;
    if (reading.words == 0)
        return unreadMarks(grey, {}) > 0;
    return reading.confidence / reading.words < doubtfulConfidence ||
           unreadMarks(grey, reading.wordBoxes) >= unreadBlock;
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
    if (!secondReading)
        return first->text;
    if (!isPoor(*first, grey))
        return withAddressesReread(api, grey, dotsPerInch, *first, limits);
    // Sparse text: every line found wherever it stands, without the layout analysis that
    // may have taken a shaded column or a table for a picture.
    const auto left = limits.timeLimit - std::chrono::milliseconds(clock.elapsed());
    const PageReading kept{first->text, first->confidence};
    if (left <= std::chrono::milliseconds::zero())
        return keptReading(kept, tl::unexpected(PageOcrFailure::timedOut));
    const auto second = readOnce(api, grey, dotsPerInch, tesseract::PSM_SPARSE_TEXT, limits, left);
    const auto result = second ? keptReading(kept, PageReading{second->text, second->confidence})
                               : keptReading(kept, tl::unexpected(second.error()));
    if (!result)
        return result;
    return withAddressesReread(api, grey, dotsPerInch, second && *result == second->text ? *second : *first,
                               limits);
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

QString withoutLeadingIcon(const QString& word, bool leadingMarkApart)
{
    if (!leadingMarkApart)
        return word;
    // A mark of the sentence may follow the address.
    const auto isAddress = [](const QString& text) {
        QString repaired = repairEmailAddresses(text);
        while (!repaired.isEmpty() && QStringView(u".,;:)|").contains(repaired.back()))
            repaired.chop(1);
        return !repaired.isEmpty() && firstEmailAddress(repaired) == repaired;
    };
    // The icon was read as one sign, or two ("@M" for a house).
    for (const qsizetype icon : {1, 2})
        if (word.size() > icon + 4 && isAddress(word.mid(icon)))
            return word.mid(icon);
    return word;
}

bool leadingMarkStandsApart(const QList<int>& gaps, int height)
{
    if (gaps.size() < 2 || height <= 0)
        return false;
    QList<int> others = gaps.mid(1);
    std::sort(others.begin(), others.end());
    const int usual = others.at(others.size() / 2);
    return 5 * gaps.front() >= height && gaps.front() >= 2 * std::max(1, usual) &&
           gaps.front() > others.back();
}

int unreadMarks(const QImage& grey, const QList<QRect>& words)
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
    // A word's accents and the dots of its i's stand above its box.
    for (const QRect& word : words) {
        const int pad = std::max(2, word.height() / 4);
        BOX* box = boxCreate(word.left() - 1, word.top() - pad, word.width() + 2, word.height() + 2 * pad);
        if (box)
            pixClearInRect(pix, box);
        boxDestroy(&box);
    }
    BOXA* boxes = pixConnCompBB(pix, 8);
    pixDestroy(&pix);
    if (!boxes)
        return 0;
    // As tall as the letters of type the engine is given (x-height 14 to 40 pixels,
    // capitals and ascenders more); specks, dots and rules are not.
    int count = 0;
    for (int i = 0; i < boxaGetCount(boxes); ++i) {
        l_int32 x, y, w, h;
        if (boxaGetBoxGeometry(boxes, i, &x, &y, &w, &h) == 0 && h >= 8 && h <= 100 && w >= 2 && w <= 3 * h)
            ++count;
    }
    boxaDestroy(&boxes);
    return count;
}

bool mayHoldLostAddress(const QString& line)
{
    if (!firstEmailAddress(repairEmailAddresses(line)).isEmpty())
        return false;
    // The sign stuck to the name before it, or starting a word that goes on to a dot; set
    // apart, it is an icon (a pin before a place, a bullet), and before a word without a
    // dot, a handle.
    static const QRegularExpression sign(QStringLiteral("\\w[@©®]|[@©®][\\w-]+\\."));
    if (sign.match(line).hasMatch())
        return true;
    static const QRegularExpression domain(
        QStringLiteral("(?<![\\w.:/@\\-])[A-Za-z0-9-]+\\.[a-z]{2,6}\\b(?![./\\w])"));
    for (QRegularExpressionMatchIterator it = domain.globalMatch(line); it.hasNext();)
        if (!firstEmailAddress(QStringLiteral("a@") + it.next().captured()).isEmpty())
            return true;
    return false;
}

QString withRereadLine(const QString& pageText, const QString& line, const QString& reread)
{
    // A line that gives an address keeps it: a second reading of a blurred address is
    // as likely to differ by a letter as to mend one.
    if (!firstEmailAddress(repairEmailAddresses(line)).isEmpty() ||
        firstEmailAddress(repairEmailAddresses(reread)).isEmpty())
        return pageText;
    const qsizetype at = pageText.indexOf(line);
    if (line.isEmpty() || at < 0)
        return pageText;
    return pageText.left(at) + reread + pageText.mid(at + line.size());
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
