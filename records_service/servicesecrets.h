#pragma once

#include <QByteArray>
#include <QList>
#include <QSslConfiguration>
#include <QString>
#include <tl/expected.hpp>

// What the service reads at start besides its options: the access tokens of a token
// file and the TLS certificate and key. Nothing of them is ever written out.
namespace servicesecrets {

// The tokens of a token file, refused when the file can be read or changed by
// anyone but its owner. A systemd credential (a file under $CREDENTIALS_DIRECTORY)
// is taken as it is: systemd keeps it for the service alone.
tl::expected<QList<QByteArray>, QString> readTokenFile(const QString& path);

// A server configuration from a PEM certificate (its chain may follow it in the same
// file) and a PEM private key (RSA or EC).
tl::expected<QSslConfiguration, QString> tlsConfiguration(const QString& certificatePath,
                                                          const QString& keyPath);

} // namespace servicesecrets
