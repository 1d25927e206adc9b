#include "ocrpageimage.h"

#include <cstring>
#include <leptonica/allheaders.h>
#include <memory>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>
#include <QSizeF>

namespace {

struct PixDeleter
{
    void operator()(PIX* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<PIX, PixDeleter>;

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

// A sheet fed a little askew gives text lines that the engine cuts into pieces.
PixPtr deskewed(PixPtr pix)
{
    PixPtr straight(pixDeskew(pix.get(), 0));
    return straight ? std::move(straight) : std::move(pix);
}

// Otsu's threshold per large tile: noise and uneven lighting of a scan go to white
// before the engine sees them.
PixPtr binarised(PixPtr pix)
{
    PIX* binary = nullptr;
    if (pixOtsuAdaptiveThreshold(pix.get(), 2000, 2000, 0, 0, 0.1f, nullptr, &binary) != 0 || !binary)
        return pix;
    PixPtr oneBit(binary);
    PixPtr eightBits(pixConvert1To8(nullptr, oneBit.get(), 255, 0));
    return eightBits ? std::move(eightBits) : std::move(pix);
}

} // namespace

QImage renderPageForOcr(QPdfDocument& document, int page, const OcrImageOptions& options)
{
    const QSizeF points = document.pagePointSize(page);
    if (points.isEmpty())
        return {};
    const QSize pixels = (points * options.dotsPerInch / 72.0).toSize();
    QPdfDocumentRenderOptions render;
    render.setRenderFlags(QPdfDocumentRenderOptions::RenderFlag::Grayscale);
    const QImage image = document.render(page, pixels, render);
    if (image.isNull())
        return {};
    // PDFium leaves the page transparent where the page draws nothing.
    QImage onWhite(image.size(), QImage::Format_RGB32);
    onWhite.fill(Qt::white);
    {
        QPainter painter(&onWhite);
        painter.drawImage(0, 0, image);
    }
    QImage grey = onWhite.convertToFormat(QImage::Format_Grayscale8);
    if (!options.deskew && !options.binarise)
        return grey;
    PixPtr pix = toPix(grey);
    if (!pix)
        return grey;
    if (options.deskew)
        pix = deskewed(std::move(pix));
    if (options.binarise)
        pix = binarised(std::move(pix));
    const QImage prepared = toImage(pix.get());
    return prepared.isNull() ? grey : prepared;
}
