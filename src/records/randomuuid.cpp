/*
 * Fills 128 bits from the global generator, then overwrites six of them with the version and
 * variant.
 */
#include "randomuuid.h"

#include <QRandomGenerator>

QUuid randomUuid()
{
    quint32 words[4];
    QRandomGenerator::global()->fillRange(words);
    QByteArray bytes(reinterpret_cast<const char*>(words), sizeof words);
    bytes[6] = char((bytes[6] & 0x0f) | 0x40); // version 4
    bytes[8] = char((bytes[8] & 0x3f) | 0x80); // RFC 4122 variant
    return QUuid::fromRfc4122(bytes);
}
