#pragma once

#include <QByteArray>
#include <QJsonArray>

// PDFs come back from the service as a JSON list of byte numbers.
QJsonArray byteListToJson(const QByteArray& bytes);
