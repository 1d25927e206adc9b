/*
 * Makes a request path fit for the log by cutting the query and hashing the e-mail part.
 */
#include "logpath.h"

#include <QMessageAuthenticationCode>

namespace {

constexpr QByteArrayView prefix = "/curriculums/";
constexpr QByteArrayView fileSuffix = "/file";

} // namespace

QByteArray pathForLog(QByteArrayView target, QByteArrayView key)
{
    QByteArrayView path = target;
    if (const qsizetype query = path.indexOf('?'); query >= 0)
        path = path.first(query);
    // Paths without an e-mail stay readable.
    if (!path.startsWith(prefix) || path == "/curriculums/search")
        return path.toByteArray();
    QByteArrayView email = path.sliced(prefix.size());
    QByteArrayView suffix;
    if (email.endsWith(fileSuffix)) {
        email.chop(fileSuffix.size());
        suffix = fileSuffix;
    }
    // Nothing to hash, as in "/curriculums/" or "/curriculums//file".
    if (email.isEmpty())
        return path.toByteArray();
    const QByteArray decoded = QByteArray::fromPercentEncoding(email.toByteArray());
    const QByteArray hash =
        QMessageAuthenticationCode::hash(decoded, key.toByteArray(), QCryptographicHash::Sha256);
    QByteArray out = prefix.toByteArray();
    out += '#';
    out += hash.first(6).toHex();
    out += suffix;
    return out;
}
