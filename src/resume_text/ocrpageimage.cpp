#include "ocrpageimage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <leptonica/allheaders.h>
#include <memory>
#include <QElapsedTimer>
#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>
#include <QSizeF>
#include <vector>

namespace {

struct PixDeleter
{
    void operator()(PIX* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<PIX, PixDeleter>;

struct BoxaDeleter
{
    void operator()(BOXA* boxes) const { boxaDestroy(&boxes); }
};
using BoxaPtr = std::unique_ptr<BOXA, BoxaDeleter>;

// Leptonica keeps 8-bit pixels in 32-bit words, most significant byte first.
PixPtr toPix(const QImage& grey)
{
    PixPtr pix(pixCreate(grey.width(), grey.height(), 8));
    if (!pix)
        return nullptr;
    auto* data = reinterpret_cast<uchar*>(pixGetData(pix.get()));
    const qsizetype stride = qsizetype(pixGetWpl(pix.get())) * 4;
    for (int y = 0; y < grey.height(); ++y)
        std::memcpy(data + y * stride, grey.constScanLine(y), size_t(grey.width()));
    pixEndianByteSwap(pix.get());
    return pix;
}

QImage toImage(PIX* pix)
{
    PixPtr bytes(pixEndianByteSwapNew(pix));
    if (!bytes)
        return {};
    QImage grey(int(pixGetWidth(bytes.get())), int(pixGetHeight(bytes.get())), QImage::Format_Grayscale8);
    const auto* data = reinterpret_cast<const uchar*>(pixGetData(bytes.get()));
    const qsizetype stride = qsizetype(pixGetWpl(bytes.get())) * 4;
    for (int y = 0; y < grey.height(); ++y)
        std::memcpy(grey.scanLine(y), data + y * stride, size_t(grey.width()));
    return grey;
}

// Keeps the step's result, or what went in when the step failed.
PixPtr orKept(PIX* result, PixPtr& kept)
{
    return result ? PixPtr(result) : std::move(kept);
}

// The paper's brightness estimated tile by tile and divided out: the shadow of a phone
// held over the page and the grey of recycled paper both end up white, the ink dark.
PixPtr normalisedBackground(PixPtr grey)
{
    return orKept(pixBackgroundNorm(grey.get(), nullptr, nullptr, 10, 15, 100, 50, 255, 2, 1), grey);
}

// Dark marks on white, as the engine's own threshold would find them on a clean page.
PixPtr inkOf(PIX* grey)
{
    return PixPtr(pixThresholdToBinary(grey, 160));
}

// The lower-case letters without ascenders (a, c, e, m, n, o, r, s...) are the commonest
// marks of a text, and all as tall as the x-height: the most frequent height of the
// page's marks. 0 when the page holds too few marks to tell.
int xHeightOf(PIX* ink)
{
    const BoxaPtr boxes(pixConnCompBB(ink, 8));
    if (!boxes)
        return 0;
    std::vector<int> heights(256, 0);
    int counted = 0;
    for (int i = 0; i < boxaGetCount(boxes.get()); ++i) {
        l_int32 x, y, w, h;
        if (boxaGetBoxGeometry(boxes.get(), i, &x, &y, &w, &h) != 0)
            continue;
        // Below seven pixels lie the grains of noise and JPEG blocks, and type too
        // small to read at any scale.
        if (h < 7 || h >= int(heights.size()) || w < 3 || w > 3 * h)
            continue;
        ++heights[size_t(h)];
        ++counted;
    }
    if (counted < 40)
        return 0;
    // Heights one apart are the same letters cut a little differently.
    int best = 0;
    int bestCount = 0;
    for (size_t h = 7; h + 1 < heights.size(); ++h) {
        const int count = heights[h - 1] + heights[h] + heights[h + 1];
        if (count > bestCount) {
            bestCount = count;
            best = int(h);
        }
    }
    return best;
}

// A speck is a mark smaller than a full stop of the page's type and away from every
// larger mark: the dot of an i, an accent or a full stop lies next to its letters and
// stays.
PixPtr withoutSpecks(PixPtr grey, PIX* ink, int xHeight)
{
    const int small = std::max(2, xHeight / 6);
    const int reach = std::max(3, xHeight / 2);
    l_int32 changed = 0;
    PixPtr smallMarks(pixSelectBySize(ink, small, small, 8, L_SELECT_IF_BOTH, L_SELECT_IF_LTE, &changed));
    if (!smallMarks)
        return grey;
    PixPtr large(pixSubtract(nullptr, ink, smallMarks.get()));
    PixPtr near(large ? pixDilateBrick(nullptr, large.get(), 2 * reach + 1, 2 * reach + 1) : nullptr);
    if (!near)
        return grey;
    // The small marks that touch the neighbourhood of a larger one, grown back whole.
    PixPtr seeds(pixAnd(nullptr, smallMarks.get(), near.get()));
    PixPtr kept(seeds ? pixSeedfillBinary(nullptr, seeds.get(), smallMarks.get(), 8) : nullptr);
    PixPtr specks(kept ? pixSubtract(nullptr, smallMarks.get(), kept.get()) : nullptr);
    if (!specks)
        return grey;
    // A speck's soft edge is lighter than the threshold: widened by a pixel it goes whole.
    PixPtr covered(pixDilateBrick(nullptr, specks.get(), 3, 3));
    if (covered)
        pixPaintThroughMask(grey.get(), covered.get(), 0, 0, 0xff);
    return grey;
}

// The page's skew in degrees, found on its ink at the scan's own resolution (sweeping
// five degrees either way, on the ink reduced to some 75 dpi and refined at twice
// that); 0 where the page looks straight or its lines give no clear angle.
float skewOf(PIX* ink, int dotsPerInch)
{
    const int sweep = dotsPerInch >= 240 ? 4 : 2;
    const int search = dotsPerInch >= 240 ? 2 : 1;
    l_float32 angle = 0;
    l_float32 confidence = 0;
    if (pixFindSkewSweepAndSearch(ink, &angle, &confidence, sweep, search, 5.0f, 1.0f, 0.01f) != 0)
        return 0;
    // Leptonica's own bounds for a turn worth making.
    return confidence >= 3.0f && std::abs(angle) >= 0.1f ? angle : 0;
}

PixPtr turned(PixPtr grey, float degrees)
{
    if (degrees == 0)
        return grey;
    return orKept(
        pixRotate(grey.get(), float(degrees * M_PI / 180.0), L_ROTATE_AREA_MAP, L_BRING_IN_WHITE, 0, 0),
        grey);
}

// A few marks at least as tall as the smallest type's letters (a twenty-fourth of an
// inch, the x-height of 6-point type): dust and specks are smaller, and a white page has
// none.
bool holdsInk(PIX* ink, int dotsPerInch)
{
    const BoxaPtr boxes(pixConnCompBB(ink, 8));
    if (!boxes)
        return false;
    const int tall = std::max(5, dotsPerInch / 24);
    int marks = 0;
    for (int i = 0; i < boxaGetCount(boxes.get()) && marks < 5; ++i) {
        l_int32 x, y, w, h;
        if (boxaGetBoxGeometry(boxes.get(), i, &x, &y, &w, &h) == 0 && h >= tall && w >= 2)
            ++marks;
    }
    return marks >= 5;
}

QImage renderGrey(QPdfDocument& document, int page, int dotsPerInch)
{
    const QSizeF points = document.pagePointSize(page);
    if (points.isEmpty())
        return {};
    const QSize pixels = (points * dotsPerInch / 72.0).toSize();
    QPdfDocumentRenderOptions render;
    // Not ImageAliased, though it halves the time: the scan's resolution is known to a
    // dot, so its pixels seldom land one to one, and unsmoothed they lost a scan's accents.
    render.setRenderFlags(QPdfDocumentRenderOptions::RenderFlag::Grayscale);
    QImage image = document.render(page, pixels, render);
    if (image.isNull())
        return {};
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    // PDFium leaves the page transparent where the page draws nothing: the page is laid
    // on white, and its grey (the three channels alike) taken at once.
    QImage grey(image.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < image.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        uchar* out = grey.scanLine(y);
        for (int x = 0; x < image.width(); ++x)
            out[x] = uchar(std::min(255, qGreen(in[x]) + 255 - qAlpha(in[x])));
    }
    return grey;
}

} // namespace

OcrPageImage renderPageForOcr(QPdfDocument& document, int page, const OcrImageOptions& options,
                              int ownDotsPerInch)
{
    // Past 600 dpi a scan holds no more detail for the engine, only pixels to go through.
    const int dotsPerInch = ownDotsPerInch > 0 ? std::clamp(ownDotsPerInch, 72, 600) : options.dotsPerInch;
    OcrPageImage out;
    QElapsedTimer clock;
    clock.start();
    const auto lap = [&clock] {
        const double millis = double(clock.nsecsElapsed()) / 1e6;
        clock.restart();
        return millis;
    };
    const QImage grey = renderGrey(document, page, dotsPerInch);
    if (grey.isNull())
        return out;
    out.image = grey;
    out.dotsPerInch = dotsPerInch;
    PixPtr pix = toPix(grey);
    out.millis.render = lap();
    if (!pix)
        return out;

    if (options.normaliseBackground)
        pix = normalisedBackground(std::move(pix));
    out.millis.normalise = lap();
    PixPtr ink = inkOf(pix.get());
    if (!ink)
        return out;
    // The measures and the speck removal work on the scan's own pixels: on an enlarged
    // page they would take several times as long.
    const int xHeight = options.xHeight > 0 || options.removeSpecks ? xHeightOf(ink.get()) : 0;
    if (options.removeSpecks && xHeight > 0) {
        pix = withoutSpecks(std::move(pix), ink.get(), xHeight);
        if (PixPtr cleanInk = inkOf(pix.get()))
            ink = std::move(cleanInk);
    }
    out.holdsInk = holdsInk(ink.get(), dotsPerInch);
    const float skew = options.deskew ? skewOf(ink.get(), dotsPerInch) : 0;
    ink.reset();
    out.millis.measure = lap();
    // Small type of a low-resolution scan is enlarged: the engine loses the shapes of
    // letters a few pixels high. Scaling costs time (the engine's time grows with the
    // pixels) and softens the letters a little, so type the engine reads well keeps its
    // resolution.
    if (options.xHeight > 0 && xHeight > 0 &&
        (xHeight < options.smallXHeight || xHeight > 2 * options.xHeight)) {
        const int target =
            xHeight < options.tinyXHeight ? std::max(options.xHeight, options.tinyTarget) : options.xHeight;
        double scale = std::clamp(double(target) / xHeight, 0.5, 4.0);
        if (options.maxScaledDotsPerInch > 0 && scale > 1)
            scale = std::max(1.0, std::min(scale, double(options.maxScaledDotsPerInch) / dotsPerInch));
        pix = orKept(pixScale(pix.get(), float(scale), float(scale)), pix);
        out.dotsPerInch = int(std::lround(dotsPerInch * scale));
    }
    out.millis.scale = lap();
    // Turned at the final size: turning before enlarging blurs small type more than the
    // engine can bear (fewer addresses came out exact). The skew is measured before, on
    // fewer pixels.
    pix = turned(std::move(pix), skew);
    const QImage prepared = toImage(pix.get());
    if (!prepared.isNull())
        out.image = prepared;
    out.millis.deskew = lap();
    return out;
}
