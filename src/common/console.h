#pragma once

#include <functional>
#include <QString>

// Diagnostics are single UTF-8 lines on standard output, one per event. Qt's own
// warnings keep going to standard error.
namespace console {

void line(const QString& text);

// Tests capture the lines; while a sink is set, lines go to it instead of stdout.
using Sink = std::function<void(const QString&)>;
void setSink(Sink sink);

} // namespace console
