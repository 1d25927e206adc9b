#pragma once

#include <QString>
#include <QStringList>

// The PDF files directly in `folder` (not in its subfolders), as absolute paths, in the
// order a file manager shows their names: by the locale's collation with numbers read as
// numbers ("cv2.pdf" before "cv10.pdf"). A PDF is a file whose name ends in ".pdf", in
// any case. Reads the folder: call it off the GUI thread.
QStringList pdfFilesInFolder(const QString& folder);
