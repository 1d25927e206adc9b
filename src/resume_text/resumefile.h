#pragma once

#include <QByteArray>
#include <QString>
#include <tl/expected.hpp>

// Reading a résumé file handed to Quenda (command line, another launch, a drop, a
// folder): only what a résumé can be is read, so that a device or a pipe given as a
// résumé neither blocks nor fills the memory.
namespace resumefile {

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

} // namespace resumefile
