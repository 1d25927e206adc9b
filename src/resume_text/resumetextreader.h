#pragma once

#include "hiddentext.h"
#include "ocrpageimage.h"
#include "pageocr.h"

#include <chrono>
#include <functional>
#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QList>
#include <QString>
#include <tl/expected.hpp>

// How readResumeText reads the pages that carry no text of their own.
struct ResumeTextReading
{
    OcrImageOptions image;
    std::chrono::milliseconds pageTimeLimit{60'000};
    // Pages read side by side; 0 means one per core.
    int parallelPages = 0;
    // The most pixels a page is rendered with: a larger page is rendered at a lower
    // resolution (A4 and Letter keep 300 dpi; a page of metres would take gigabytes).
    qint64 maximumPagePixels = 12'000'000;
    // The memory the pages being read at once may take together, in bytes (0: no
    // bound); a page waits for its share before it is rendered.
    qint64 pageMemoryBudget = 0;
    // Scanned pages read at most; the others stay without text, said on the console.
    int maximumScannedPages = 20;
    // What reads a rendered page; Tesseract unless something else is put here.
    std::function<tl::expected<QString, PageOcrFailure>(const QImage&, int dotsPerInch, const PageOcrLimits&)>
        recognise = recognisePage;
};

// What the reading of a résumé gave: its text, the pages that show marks but gave no
// text even when OCR read them a second time (numbered from 1), and the text layer's
// characters that no page shows, which the text leaves out.
struct ReadResumeText
{
    QString text;
    QList<int> unreadPages;
    HiddenText hidden;
};

// Told, on the caller's thread, which page is being read: the first page whose OCR has
// not finished, numbered from 1, of all the document's pages.
using OcrProgress = std::function<void(int pageNumber, int pageCount)>;

// The résumé text as extractResumeText gives it, without the characters that the pages
// do not show (see splitPageText), except that a page whose own visible text holds no
// letter or digit (a scanned page) is rendered and read with OCR, at the resolution of
// the scan it holds; in its text a misread "@" of an e-mail address is put back and a
// word split at a line end by a hyphen made whole (see joinHyphenatedWords). All PDF and OCR
// work runs off the caller's thread; the scanned pages are read in parallel. Ends with
// the cleaned text, or with a Spanish reason when the bytes are no readable PDF or a
// page's OCR failed or ran past its time limit. Without the OCR engine or its language
// data the scanned pages stay empty, as they would without OCR.
QCoro::Task<tl::expected<QString, QString>> readResumeText(QByteArray pdfBytes, OcrProgress progress = {},
                                                           ResumeTextReading reading = {});

// The same, with the pages that could not be read and the hidden text. Each such page,
// and hidden text, is also said on the console; the text is that of the pages that did
// read.
QCoro::Task<tl::expected<ReadResumeText, QString>>
readResumeTextWithGaps(QByteArray pdfBytes, OcrProgress progress = {}, ResumeTextReading reading = {});
