/*
 * Writes bytes as numbers from 0 to 255; quint8 keeps 0xFF from becoming -1.
 */
#include "bytelist.h"

QJsonArray byteListToJson(const QByteArray& bytes)
{
    QJsonArray array;
    for (const char b : bytes)
        array.append(int(quint8(b)));
    return array;
}
