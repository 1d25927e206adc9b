#pragma once

#include "resumetextreader.h"

#include <chrono>
#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <tl/expected.hpp>

// Bounds of the worker process that reads untrusted PDFs, so that a PDF built to take
// all memory or time (a stream that inflates to gigabytes, a page of metres at full
// resolution, thousands of scanned pages) ends the worker and never Quenda.
struct PdfWorkerLimits
{
    // The worker's address space (RLIMIT_AS), in MiB.
    qint64 memoryMiB = 4096;
    // The whole reading, OCR included; past it the worker is ended.
    std::chrono::milliseconds timeLimit{300'000};
};

// The worker program: $QUENDA_PDF_WORKER when set, else quenda-pdf-worker beside the
// running program, else where the package installs it.
QString pdfWorkerProgram();

// What readResumeTextWithGaps gives for these bytes, read in the worker process: the
// same text, unread pages and hidden text, or the same reasons, and the reason the
// worker ended when it did not finish (memory, time, a crash). Driven by the process's
// signals: nothing waits on the caller's thread. `progress` is told what the worker
// tells; the worker's console lines are written here.
QCoro::Task<tl::expected<ReadResumeText, QString>>
readResumeTextInWorker(QByteArray pdfBytes, OcrProgress progress = {}, PdfWorkerLimits limits = {});

// The worker's side: reads the PDF's bytes from standard input, the text with
// readResumeTextWithGaps, and writes the progress and the result to standard output; its own
// console lines go to standard error. Returns the exit code.
int runPdfWorker(int argc, char** argv);
