/*
 * Turns requests without an accepted token into 401 answers, each delayed as long as the throttle
 * says for its peer. refusal() returns nothing for a request that may go on; otherwise it gives a
 * future, ready at once or fulfilled by a timer, so no thread blocks while the answer waits.
 */
#include "accessgate.h"

#include "httpfront.h"

#include <memory>
#include <QPromise>
#include <QTimer>

AccessGate::AccessGate(AccessTokens tokens, FailureThrottle::Limits limits, QObject* parent)
    : QObject(parent)
    , m_tokens(std::move(tokens))
    , m_throttle(limits)
{
    m_clock.start();
}

HttpReply AccessGate::unauthorized(bool tokenGiven)
{
    HttpReply reply = HttpReply::error(
        401, tokenGiven ? QStringLiteral("the access token is not valid")
                        : QStringLiteral("an access token is needed (Authorization: Bearer TOKEN)"));
    // The error code is left out when no token came, as RFC 6750 asks.
    reply.headers.append({QByteArrayLiteral("WWW-Authenticate"),
                          tokenGiven
                              ? QByteArrayLiteral("Bearer realm=\"quenda-records\", error=\"invalid_token\"")
                              : QByteArrayLiteral("Bearer realm=\"quenda-records\"")});
    return reply;
}

std::optional<QFuture<HttpReply>> AccessGate::refusal(const HttpRequestData& request)
{
    if (m_tokens.isEmpty() || m_tokens.accepts(request.authorization))
        return std::nullopt;
    HttpReply reply = unauthorized(!request.authorization.trimmed().isEmpty());
    const auto delay = m_throttle.refused(request.peer, m_clock.elapsed());
    if (delay.count() == 0)
        return QtFuture::makeReadyFuture(std::move(reply));
    // Shared so that the timer's callback keeps the promise alive until the result is in.
    auto promise = std::make_shared<QPromise<HttpReply>>();
    QFuture<HttpReply> future = promise->future();
    promise->start();
    QTimer::singleShot(delay, this, [promise, reply = std::move(reply)]() mutable {
        promise->addResult(std::move(reply));
        promise->finish();
    });
    return future;
}
