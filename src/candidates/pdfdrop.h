#pragma once

#include <optional>
#include <QByteArray>
#include <QString>

class QMimeData;

// What a drag onto the main window carries, as far as résumés go: PDF data given
// directly, or local files whose type is PDF. Only the first PDF item counts.
namespace pdfdrop {

// Whether the drag holds at least one PDF item (decided from names and formats, without
// reading files, so it is cheap enough for every drag move).
bool carriesPdf(const QMimeData* mime);

// The local path of the first PDF file, when the first PDF item is a file.
std::optional<QString> firstPdfFile(const QMimeData* mime);

// How many PDF files the drag carries (a drop takes only the first).
int pdfFileCount(const QMimeData* mime);

// The bytes of the first PDF item when it is PDF data given directly, not a file.
std::optional<QByteArray> firstPdfData(const QMimeData* mime);

} // namespace pdfdrop
