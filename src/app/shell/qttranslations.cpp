/*
 * Looks up the `qtbase` catalogue for Spanish in Qt's own translations folder and hands it to
 * QCoreApplication, which does not take ownership: the texts last as long as the owner does.
 */
#include "qttranslations.h"

#include "common/console.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace qttranslations {

QTranslator* installSpanish(QObject* owner)
{
    auto* translator = new QTranslator(owner);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QLocale(QLocale::Spanish, QLocale::Spain), QStringLiteral("qtbase"),
                          QStringLiteral("_"), folder)) {
        console::line(QStringLiteral("ℹ️ Qt's Spanish texts were not found in ") + folder);
        delete translator;
        return nullptr;
    }
    QCoreApplication::installTranslator(translator);
    return translator;
}

} // namespace qttranslations
