#pragma once

#include <QJsonParseError>
#include <QString>

// Qt's own English text for a JSON parse error, whatever catalogue of Qt's texts is
// loaded (QJsonParseError::errorString() follows the Spanish one the program installs):
// the decoding lines on the console and the settings window are in English.
QString jsonParseErrorText(QJsonParseError::ParseError error);
