#pragma once

#include <optional>
#include <QByteArray>
#include <QString>
#include <tl/expected.hpp>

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

// The most a résumé file may hold; a larger one is refused unread.
inline constexpr qint64 maximumFileSize = 256 * 1024 * 1024;

// Why a file was not read. A refused file is one that no résumé can be: not a regular
// file (a device such as /dev/zero that never ends, a pipe that would wait for a
// writer, a folder) or one larger than maximumFileSize; `reason` says so in Spanish,
// for the recruiter. Otherwise the file could not be read, and `reason` is the
// system's description, for the console.
struct ReadFailure
{
    bool refused = false;
    QString reason;
};

// The whole file, or why it was not read. Safe on any thread: a file on a network
// mount can take seconds, so callers read it off the user-interface thread.
tl::expected<QByteArray, ReadFailure> readFile(const QString& path);

} // namespace pdfdrop
