#include "pdfbytes.h"

#include <QBuffer>

std::shared_ptr<QPdfDocument> openPdf(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return nullptr;
    auto document = std::make_shared<QPdfDocument>();
    // A child is destroyed after the document has closed itself.
    auto* buffer = new QBuffer(document.get());
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    document->load(buffer);
    if (document->status() != QPdfDocument::Status::Ready || document->pageCount() < 1)
        return nullptr;
    return document;
}
