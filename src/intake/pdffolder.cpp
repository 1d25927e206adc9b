#include "pdffolder.h"

#include <algorithm>
#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QLocale>

QStringList pdfFilesInFolder(const QString& folder)
{
    const QDir dir(folder);
    // Links to files count, as the file manager shows them; hidden files do not.
    const QFileInfoList files =
        dir.entryInfoList({QStringLiteral("*.pdf")}, QDir::Files | QDir::Readable, QDir::NoSort);
    QStringList names;
    names.reserve(files.size());
    for (const QFileInfo& file : files)
        names.append(file.fileName());
    // Qt's collator of the C locale compares code points and ignores the numeric mode:
    // such a session (a bare shell, a service) sorts as the program's Spanish.
    const QLocale locale =
        QLocale().language() == QLocale::C ? QLocale(QLocale::Spanish, QLocale::Spain) : QLocale();
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(names.begin(), names.end(),
                     [&collator](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    QStringList paths;
    paths.reserve(names.size());
    for (const QString& name : std::as_const(names))
        paths.append(dir.absoluteFilePath(name));
    return paths;
}
