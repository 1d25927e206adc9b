#pragma once

#include <QImage>

class QPdfDocument;

// How a page is turned into the picture the OCR engine reads.
struct OcrImageOptions
{
    int dotsPerInch = 300;
    bool binarise = false;
    bool deskew = false;
};

// The page rendered in greyscale on white at the given resolution, prepared as the
// options say. A null image when the page cannot be rendered.
QImage renderPageForOcr(QPdfDocument& document, int page, const OcrImageOptions& options);
