/*
 * Decides whether a request may go on, by its authorization value, and keeps count of refusals per
 * peer. The throttle reads no time itself: wait() and countRefusal() both pass it the elapsed time
 * of one clock.
 */
#include "accessgate.h"

#include "httpfront.h"

AccessGate::AccessGate(AccessTokens tokens, FailureThrottle::Limits limits, QObject* parent)
    : QObject(parent)
    , m_tokens(std::move(tokens))
    , m_throttle(limits)
{
    // Started here because elapsed() has no defined value on a timer that was never started.
    m_clock.start();
}

HttpReply AccessGate::unauthorized(bool tokenGiven)
{
    HttpReply reply = HttpReply::error(
        401, tokenGiven ? QStringLiteral("the access token is not valid")
                        : QStringLiteral("an access token is needed (Authorization: Bearer TOKEN)"));
    reply.headers.append({QByteArrayLiteral("WWW-Authenticate"),
                          tokenGiven
                              ? QByteArrayLiteral("Bearer realm=\"quenda-records\", error=\"invalid_token\"")
                              : QByteArrayLiteral("Bearer realm=\"quenda-records\"")});
    return reply;
}

std::chrono::milliseconds AccessGate::wait(const QHostAddress& peer) const
{
    return m_throttle.wait(peer, m_clock.elapsed());
}

void AccessGate::countRefusal(const QHostAddress& peer)
{
    m_throttle.refused(peer, m_clock.elapsed());
}

std::optional<QFuture<HttpReply>> AccessGate::refusal(const HttpRequestData& request)
{
    // The listener has checked the request at its head already; this holds for a front
    // driven without it.
    if (accepts(request.authorization))
        return std::nullopt;
    // A missing token counts as a refusal just as a wrong one does.
    countRefusal(request.peer);
    // A header of blanks alone is answered as if no token was given.
    return QtFuture::makeReadyFuture(unauthorized(!request.authorization.trimmed().isEmpty()));
}
