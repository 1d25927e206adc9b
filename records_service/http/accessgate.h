#pragma once

#include "accesstokens.h"
#include "failurethrottle.h"
#include "httpreply.h"

#include <optional>
#include <QElapsedTimer>
#include <QFuture>
#include <QObject>

struct HttpRequestData;

// The door of the service: a request gets in only with one of the tokens. A refused
// one is answered 401 with a "WWW-Authenticate: Bearer" header. The listener asks at
// each request's head, before any body is read, and a connection that has not shown a
// token yet first waits out the delay its address has earned (see FailureThrottle).
// With no token at all the door is open (a service on loopback started that way).
class AccessGate : public QObject
{
    Q_OBJECT
public:
    explicit AccessGate(AccessTokens tokens, FailureThrottle::Limits limits = {}, QObject* parent = nullptr);

    bool isOpen() const { return m_tokens.isEmpty(); }
    bool accepts(QByteArrayView authorization) const
    {
        return m_tokens.isEmpty() || m_tokens.accepts(authorization);
    }
    // How long a request from `peer` waits before its check.
    std::chrono::milliseconds wait(const QHostAddress& peer) const;
    // Counts a refusal of a request from `peer`.
    void countRefusal(const QHostAddress& peer);
    // None when the request may go on; else its answer.
    std::optional<QFuture<HttpReply>> refusal(const HttpRequestData& request);

    static HttpReply unauthorized(bool tokenGiven);

private:
    AccessTokens m_tokens;
    FailureThrottle m_throttle;
    QElapsedTimer m_clock;
};
