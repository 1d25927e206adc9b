#pragma once

#include <QByteArray>
#include <QByteArrayView>

// The path of a request as the request log shows it: without its query, and with the
// e-mail of a résumé's path replaced by "#" and 12 hexadecimal digits, a keyed hash of
// the decoded address. The same address gives the same text for as long as the key
// lives (one run of the service), so its requests can be followed through the log,
// but the text cannot be matched against a list of addresses.
QByteArray pathForLog(QByteArrayView target, QByteArrayView key);
