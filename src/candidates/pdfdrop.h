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

// The bytes of the first PDF item, or none when there is none or it cannot be read.
std::optional<QByteArray> firstPdfBytes(const QMimeData* mime);

} // namespace pdfdrop
