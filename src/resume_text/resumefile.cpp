#include "resumefile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>
#include <unistd.h>

namespace resumefile {

tl::expected<QByteArray, ReadFailure> readFile(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    // Opened without waiting, so that a pipe with no writer does not hold the thread;
    // the type and size are then those of what was opened, not of a name that may
    // have changed in between.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return tl::unexpected(ReadFailure{false, QString::fromLocal8Bit(std::strerror(errno))});
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return tl::unexpected(ReadFailure{false, file.errorString()});
    }
    struct stat status = {};
    if (::fstat(fd, &status) != 0)
        return tl::unexpected(ReadFailure{false, QString::fromLocal8Bit(std::strerror(errno))});
    if (!S_ISREG(status.st_mode))
        return tl::unexpected(ReadFailure{
            true, QStringLiteral("«%1» no es un archivo corriente (es un dispositivo, una tubería o una "
                                 "carpeta) y no se ha leído.")
                      .arg(name)});
    const auto tooLarge = [&name] {
        return ReadFailure{true,
                           QStringLiteral("«%1» ocupa más de 256 MiB, más de lo que ocupa un currículum, "
                                          "y no se ha leído.")
                               .arg(name)};
    };
    if (status.st_size > maximumFileSize)
        return tl::unexpected(tooLarge());
    // A file that grows while it is read is still held to the bound.
    QByteArray bytes;
    bytes.reserve(qsizetype(status.st_size) + 1);
    constexpr qint64 chunk = 1024 * 1024;
    while (bytes.size() <= maximumFileSize) {
        const qsizetype had = bytes.size();
        bytes.resize(had + qsizetype(std::min(chunk, maximumFileSize + 1 - had)));
        const qint64 got = file.read(bytes.data() + had, bytes.size() - had);
        if (got < 0)
            return tl::unexpected(ReadFailure{false, file.errorString()});
        bytes.resize(had + qsizetype(got));
        if (got == 0)
            break;
    }
    if (bytes.size() > maximumFileSize)
        return tl::unexpected(tooLarge());
    return bytes;
}

} // namespace resumefile
