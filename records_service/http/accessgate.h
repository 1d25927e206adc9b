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
// one is answered 401 with a "WWW-Authenticate: Bearer" header, after the delay its
// address has earned; the wait is a timer, so the service goes on serving meanwhile.
// With no token at all the door is open (a service on loopback started that way).
class AccessGate : public QObject
{
    Q_OBJECT
public:
    explicit AccessGate(AccessTokens tokens, FailureThrottle::Limits limits = {}, QObject* parent = nullptr);

    bool isOpen() const { return m_tokens.isEmpty(); }
    // None when the request may go on; else its answer, ready once the delay is over.
    std::optional<QFuture<HttpReply>> refusal(const HttpRequestData& request);

    static HttpReply unauthorized(bool tokenGiven);

private:
    AccessTokens m_tokens;
    FailureThrottle m_throttle;
    QElapsedTimer m_clock;
};
