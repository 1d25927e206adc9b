/*
 * Sorts a drag into two exclusive cases: if it offers application/pdf itself, that data wins and
 * the file functions report nothing; otherwise its URLs are searched in order for local PDF files.
 */
#include "pdfdrop.h"

#include <algorithm>
#include <QMimeData>
#include <QMimeDatabase>
#include <QUrl>

namespace {

const QString pdfType = QStringLiteral("application/pdf");

bool isPdfFile(const QUrl& url)
{
    if (!url.isLocalFile())
        return false;
    static const QMimeDatabase database;
    // The type follows from the file name alone, so a PDF without its suffix does not count. With
    // inherits, types derived from PDF count too.
    return database.mimeTypeForFile(url.toLocalFile(), QMimeDatabase::MatchExtension).inherits(pdfType);
}

} // namespace

namespace pdfdrop {

bool carriesPdf(const QMimeData* mime)
{
    if (!mime)
        return false;
    if (mime->hasFormat(pdfType))
        return true;
    const QList<QUrl> urls = mime->urls();
    return std::any_of(urls.begin(), urls.end(), isPdfFile);
}

std::optional<QString> firstPdfFile(const QMimeData* mime)
{
    if (!mime || mime->hasFormat(pdfType))
        return std::nullopt;
    for (const QUrl& url : mime->urls()) {
        if (isPdfFile(url))
            return url.toLocalFile();
    }
    return std::nullopt;
}

int pdfFileCount(const QMimeData* mime)
{
    if (!mime || mime->hasFormat(pdfType))
        return 0;
    const QList<QUrl> urls = mime->urls();
    return int(std::count_if(urls.begin(), urls.end(), isPdfFile));
}

std::optional<QByteArray> firstPdfData(const QMimeData* mime)
{
    if (!mime || !mime->hasFormat(pdfType))
        return std::nullopt;
    return mime->data(pdfType);
}

} // namespace pdfdrop
