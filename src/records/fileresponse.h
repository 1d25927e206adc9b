#pragma once

#include "common/jsonreader.h"

#include <optional>
#include <QByteArray>

// The PDF reply; no `file` means the service holds no PDF for the résumé.
struct FileResponse
{
    std::optional<QByteArray> file;

    QByteArray toJsonBytes() const;
    static JsonResult<FileResponse> decode(const QByteArray& body);
};
