#pragma once

#include <QString>
#include <QtGlobal>

// A byte count as a file size in powers of 1000: "512 bytes", "1 byte", "45 KB",
// "274.3 MB", "4.68 GB". Kilobytes have no decimals, megabytes one and larger units
// two; trailing zeros of the decimals are dropped.
QString formatFileSize(qint64 bytes);
