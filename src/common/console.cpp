/*
 * Sends each line to the installed sink or to stdout under one mutex, so lines from several
 * threads come out whole.
 */
#include "console.h"

#include <cstdio>
#include <mutex>
#include <QByteArray>

namespace console {
namespace {
std::mutex& sinkMutex()
{
    static std::mutex m;
    return m;
}
Sink& currentSink()
{
    static Sink s;
    return s;
}
} // namespace

void line(const QString& text)
{
    std::lock_guard lock(sinkMutex());
    if (currentSink()) {
        // The sink runs with the mutex held, so it must not call line or setSink itself.
        currentSink()(text);
        return;
    }
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void setSink(Sink sink)
{
    std::lock_guard lock(sinkMutex());
    // An empty sink brings back stdout.
    currentSink() = std::move(sink);
}

} // namespace console
