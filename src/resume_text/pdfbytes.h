#pragma once

#include <memory>
#include <QByteArray>
#include <QPdfDocument>

// A PDF document read from bytes, or null when they are not a readable PDF. The
// document owns the buffer it reads from, so the two go away together. It sits with
// the text extraction, which reads the same documents, below the views that show them.
std::shared_ptr<QPdfDocument> openPdf(const QByteArray& bytes);
