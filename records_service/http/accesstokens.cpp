/*
 * Validates bearer tokens and matches request headers against their SHA-256 digests. check() and
 * parse() return trimmed tokens, which is the form the constructor needs: it hashes them as given,
 * while accepts() trims what the client presents before hashing.
 */
#include "accesstokens.h"

#include <QCryptographicHash>

namespace {

QByteArray digest(QByteArrayView token)
{
    return QCryptographicHash::hash(token, QCryptographicHash::Sha256);
}

// The characters of an RFC 6750 bearer token.
bool isTokenCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           QByteArrayView("-._~+/=").contains(c);
}

} // namespace

AccessTokens::AccessTokens(const QList<QByteArray>& tokens)
{
    for (const QByteArray& token : tokens)
        m_digests.append(digest(token));
}

bool AccessTokens::accepts(QByteArrayView authorization) const
{
    const QByteArrayView value = authorization.trimmed();
    static constexpr QByteArrayView scheme = "bearer";
    // The size test keeps index 6 in range: a bare "Bearer" has 6 characters and fails, while
    // "bearer x" passes, in any letter case.
    if (value.size() <= scheme.size() || value.first(scheme.size()).toByteArray().toLower() != scheme ||
        (value[scheme.size()] != ' ' && value[scheme.size()] != '\t'))
        return false;
    const QByteArray presented = digest(value.sliced(scheme.size()).trimmed());
    // Every digest is looked at, whatever matched before it.
    unsigned char matched = 0;
    for (const QByteArray& known : m_digests) {
        unsigned char difference = 0;
        // Both digests are 32 bytes, so one index serves both; difference stays 0 only when all
        // bytes agree.
        for (qsizetype i = 0; i < known.size(); ++i)
            difference |= static_cast<unsigned char>(known[i] ^ presented[i]);
        matched |= static_cast<unsigned char>(difference == 0);
    }
    return matched != 0;
}

tl::expected<QByteArray, QString> AccessTokens::check(QByteArrayView token)
{
    const QByteArrayView trimmed = token.trimmed();
    if (trimmed.size() < minimumLength)
        return tl::unexpected(QStringLiteral("a token needs at least %1 characters").arg(minimumLength));
    for (const char c : trimmed) {
        if (!isTokenCharacter(c))
            return tl::unexpected(
                QStringLiteral("a token holds only letters, digits and the characters - . _ ~ + / ="));
    }
    return trimmed.toByteArray();
}

tl::expected<QList<QByteArray>, QString> AccessTokens::parse(QByteArrayView text)
{
    QList<QByteArray> tokens;
    int number = 0;
    for (const QByteArray& raw : text.toByteArray().split('\n')) {
        // Skipped lines count too, so the number in an error is the line's place in the file.
        ++number;
        // Also drops the carriage return of a CRLF line end.
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const auto token = check(line);
        if (!token)
            return tl::unexpected(QStringLiteral("line %1: ").arg(number) + token.error());
        tokens.append(*token);
    }
    // An empty list would make isEmpty() true, which AccessGate takes as an open door.
    if (tokens.isEmpty())
        return tl::unexpected(QStringLiteral("it holds no token"));
    return tokens;
}
