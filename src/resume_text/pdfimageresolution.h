#pragma once

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QSizeF>

// The pixel sizes of the images a PDF holds, as their dictionaries give them. An image is
// a stream, and a stream's dictionary is never packed into a compressed object stream,
// so it can be read from the bytes as they are.
QList<QSize> embeddedImageSizes(const QByteArray& pdfBytes);

// The resolution, in dots per inch, of the image that covers a page of this size in
// points: a scanned page is one image with the page's own proportions. 0 when no image
// has them. Where several do, the finest, so that no detail is thrown away.
int pageImageDotsPerInch(const QList<QSize>& images, const QSizeF& pagePoints);
