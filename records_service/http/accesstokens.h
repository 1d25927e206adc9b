#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <tl/expected.hpp>

// The bearer tokens the service lets in. Only their SHA-256 digests are kept, and a
// presented token is checked against every one of them in time that depends on
// neither its length nor its contents, so that timing tells nothing about a token.
class AccessTokens
{
public:
    AccessTokens() = default;
    explicit AccessTokens(const QList<QByteArray>& tokens);

    bool isEmpty() const { return m_digests.isEmpty(); }
    qsizetype size() const { return m_digests.size(); }
    // True for an "Authorization: Bearer TOKEN" value holding one of the tokens.
    bool accepts(QByteArrayView authorization) const;

    // The tokens of a token file: one a line; blank lines and lines starting with "#"
    // are skipped. A line that is no usable token makes the whole file refused, with
    // its line number, never its text.
    static tl::expected<QList<QByteArray>, QString> parse(QByteArrayView text);
    // A single token, as given in the environment.
    static tl::expected<QByteArray, QString> check(QByteArrayView token);

    static constexpr qsizetype minimumLength = 16;

private:
    QList<QByteArray> m_digests;
};
