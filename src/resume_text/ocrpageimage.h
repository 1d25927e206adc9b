#pragma once

#include <QImage>

class QPdfDocument;

// How a page is turned into the picture the OCR engine reads.
struct OcrImageOptions
{
    // The resolution the page is rendered at when it holds no image of its own size.
    int dotsPerInch = 300;
    // The height in pixels that small type (under `smallXHeight`) is enlarged to, and very
    // large type (over twice this) reduced to; type in between keeps its resolution,
    // where the engine reads it as well and faster (the engine's time grows with the
    // pixels). 0 keeps every page's resolution.
    int xHeight = 20;
    int smallXHeight = 14;
    // Type smaller still (under `tinyXHeight`, as a 150 dpi scan of 10-point type) is
    // enlarged to `tinyTarget`: its accents and tildes are marks of two pixels, which the
    // engine lost at twice the size and read at three times.
    int tinyXHeight = 11;
    int tinyTarget = 30;
    // Uneven light and grey paper flattened to white.
    bool normaliseBackground = true;
    // Small dots of dirt far from any letter painted out.
    bool removeSpecks = false;
    // A page fed askew by up to five degrees turned straight.
    bool deskew = true;
    // Enlarged type goes no finer than this, when set: the engine's time grows with the
    // pixels. Unbounded by default: a bound of 450 dpi cost the words and the address of
    // a two-column phone photo at 200 dpi.
    int maxScaledDotsPerInch = 0;
};

struct OcrPageImage
{
    QImage image; // greyscale; null when the page cannot be rendered
    int dotsPerInch = 0;
    // Whether the page shows any marks once its background is gone: a page that does and
    // yields no text was not read, rather than empty.
    bool holdsInk = false;
    // Milliseconds each step took, to see where a page's time goes.
    struct StepTimes
    {
        double render = 0, normalise = 0, measure = 0, scale = 0, deskew = 0;
    } millis;
};

// The page rendered in greyscale on white, prepared as the options say. `ownDotsPerInch`
// is the resolution of the scan the page holds, when known: the page is rendered at it,
// so that the picture is the scan's own pixels before any scaling.
OcrPageImage renderPageForOcr(QPdfDocument& document, int page, const OcrImageOptions& options,
                              int ownDotsPerInch = 0);
