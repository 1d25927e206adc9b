#pragma once

#include <memory>
#include <QTranslator>

// Qt's own texts in Spanish, as the program installs them for its windows; removed
// again when the returned translator goes. Null when the catalogue is not there.
std::unique_ptr<QTranslator> installQtSpanish();
