/*
 * Loads the access tokens and the TLS certificate and key from files, with each failure returned
 * as a message. For tokens, the file's kind and mode are checked before its content is read. For
 * TLS, the configuration is built only once both the certificate and the key have been parsed.
 * Nothing is kept between calls.
 */
#include "servicesecrets.h"

#include "http/accesstokens.h"

#include <cerrno>
#include <cstring>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <sys/stat.h>

namespace servicesecrets {

namespace {

// Both paths are made canonical, so symbolic links and ".." cannot make an outside file look as if
// it lay in the directory. The added slash keeps /run/cred from matching /run/cred-other/token. An
// empty root, from a directory that does not exist, must be ruled out, or the prefix would be "/"
// and match every absolute path.
bool isSystemdCredential(const QString& path)
{
    const QString directory = qEnvironmentVariable("CREDENTIALS_DIRECTORY");
    if (directory.isEmpty())
        return false;
    const QString file = QFileInfo(path).canonicalFilePath();
    const QString root = QFileInfo(directory).canonicalFilePath();
    return !root.isEmpty() && file.startsWith(root + QLatin1Char('/'));
}

tl::expected<QByteArray, QString> readAll(const QString& path, const QString& what)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return tl::unexpected(
            QStringLiteral("cannot read the %1 %2: %3").arg(what, path, file.errorString()));
    return file.readAll();
}

} // namespace

tl::expected<QList<QByteArray>, QString> readTokenFile(const QString& path)
{
    struct stat info
    {
    };
    // stat follows symbolic links, so the kind and mode tested below are those of the target.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return tl::unexpected(QStringLiteral("cannot read the token file %1: %2")
                                  .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    if (!S_ISREG(info.st_mode))
        return tl::unexpected(QStringLiteral("the token file %1 is not a file").arg(path));
    // Any permission bit for group or others counts: 0640 leaves 040 and is refused, 0600 leaves 0
    // and passes. The message shows the mode as four octal digits.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0 && !isSystemdCredential(path))
        return tl::unexpected(
            QStringLiteral("the token file %1 can be read or changed by other users (mode %2); "
                           "make it its owner's alone: chmod 600 %1")
                .arg(path)
                .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0')));
    const auto text = readAll(path, QStringLiteral("token file"));
    if (!text)
        return tl::unexpected(text.error());
    auto tokens = AccessTokens::parse(*text);
    if (!tokens)
        return tl::unexpected(QStringLiteral("the token file %1: ").arg(path) + tokens.error());
    return tokens;
}

tl::expected<QSslConfiguration, QString> tlsConfiguration(const QString& certificatePath,
                                                          const QString& keyPath)
{
    // Tested first, so that a missing TLS library is reported as such and not as a bad file.
    if (!QSslSocket::supportsSsl())
        return tl::unexpected(QStringLiteral("TLS is not available: Qt's OpenSSL backend cannot be loaded"));
    const auto certificateText = readAll(certificatePath, QStringLiteral("certificate"));
    if (!certificateText)
        return tl::unexpected(certificateText.error());
    // The certificates keep the order of the file, so the server's own must come first and its
    // issuers after it.
    const QList<QSslCertificate> chain = QSslCertificate::fromData(*certificateText, QSsl::Pem);
    if (chain.isEmpty() || chain.first().isNull())
        return tl::unexpected(QStringLiteral("%1 holds no PEM certificate").arg(certificatePath));
    const auto keyText = readAll(keyPath, QStringLiteral("key"));
    if (!keyText)
        return tl::unexpected(keyText.error());
    QSslKey key;
    // QSslKey has to be told the algorithm and is null when the text does not fit, so each is
    // tried in turn. No passphrase is given, so an encrypted key ends up null as well.
    for (const QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec}) {
        key = QSslKey(*keyText, algorithm, QSsl::Pem, QSsl::PrivateKey);
        if (!key.isNull())
            break;
    }
    if (key.isNull())
        return tl::unexpected(
            QStringLiteral("%1 holds no unencrypted PEM private key (RSA or EC)").arg(keyPath));
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificateChain(chain);
    configuration.setPrivateKey(key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone); // clients show tokens, not certificates
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    return configuration;
}

} // namespace servicesecrets
