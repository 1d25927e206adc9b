#pragma once

#include <QtGlobal>

// Whether the process has stopped running: gone, or a zombie waiting for its parent.
bool processGone(qint64 pid);
