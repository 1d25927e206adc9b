#include "pdfimageresolution.h"

#include <cmath>
#include <QRegularExpression>

QList<QSize> embeddedImageSizes(const QByteArray& pdfBytes)
{
    // Latin-1 keeps one character per byte, so binary stream data cannot upset the search.
    const QString text = QString::fromLatin1(pdfBytes);
    static const QRegularExpression image(QStringLiteral("/Subtype\\s*/Image\\b"));
    // A number followed by "0 R" is a reference to another object, not the size itself.
    static const QRegularExpression width(QStringLiteral("/Width\\s+(\\d+)(?!\\s+\\d+\\s+R)"));
    static const QRegularExpression height(QStringLiteral("/Height\\s+(\\d+)(?!\\s+\\d+\\s+R)"));
    QList<QSize> sizes;
    for (QRegularExpressionMatchIterator it = image.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch found = it.next();
        // The dictionary lies between its object's start and the stream it describes.
        const qsizetype start = text.lastIndexOf(QStringLiteral(" obj"), found.capturedStart());
        const qsizetype end = text.indexOf(QStringLiteral("stream"), found.capturedEnd());
        if (start < 0 || end < 0)
            continue;
        const QStringView dictionary = QStringView(text).mid(start, end - start);
        const QRegularExpressionMatch w = width.match(dictionary);
        const QRegularExpressionMatch h = height.match(dictionary);
        if (w.hasMatch() && h.hasMatch())
            sizes.append(QSize(w.captured(1).toInt(), h.captured(1).toInt()));
    }
    return sizes;
}

int pageImageDotsPerInch(const QList<QSize>& images, const QSizeF& pagePoints)
{
    if (pagePoints.isEmpty())
        return 0;
    const double pageRatio = pagePoints.width() / pagePoints.height();
    double finest = 0;
    for (const QSize& size : images) {
        if (size.isEmpty())
            continue;
        // A page turned a quarter shows its image on its side.
        for (const bool turned : {false, true}) {
            const double w = turned ? size.height() : size.width();
            const double h = turned ? size.width() : size.height();
            if (std::abs(w / h - pageRatio) > 0.03 * pageRatio)
                continue;
            finest = std::max(finest, w * 72.0 / pagePoints.width());
        }
    }
    return int(std::lround(finest));
}
