#pragma once

#include <QObject>

class QTranslator;

// Qt's own texts (the context menus of text fields, standard buttons, key names such
// as "Supr") in Spanish like the rest of the program, from Debian's Qt translations.
namespace qttranslations {

// Loads the Spanish catalogue of Qt's base modules and installs it for the whole
// application; the translator belongs to `owner`. Null when the catalogue is missing,
// and Qt then speaks English.
QTranslator* installSpanish(QObject* owner);

} // namespace qttranslations
