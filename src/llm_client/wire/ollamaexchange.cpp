/*
 * Turns a QNetworkReply into plain data and decides whether its body may be used. read() separates
 * replies that arrived whole, even with an error status, from those that failed on the way.
 * acceptedBody() then applies the stricter rule for chat and embedding, while other callers can
 * look at transportError alone and use the body whatever the status.
 */
#include "ollamaexchange.h"

#include "common/networkerrortext.h"

#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

// Errors that Qt derives from an error status; the reply itself arrived whole.
bool isStatusError(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::ContentOperationNotPermittedError:
    case QNetworkReply::ContentNotFoundError:
    case QNetworkReply::AuthenticationRequiredError:
    case QNetworkReply::ContentConflictError:
    case QNetworkReply::ContentGoneError:
    case QNetworkReply::UnknownContentError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::InternalServerError:
    case QNetworkReply::OperationNotImplementedError:
    case QNetworkReply::ServiceUnavailableError:
    case QNetworkReply::UnknownServerError:
        return true;
    // Connection, time-out and other such failures land here and count as transport errors.
    default:
        return false;
    }
}

QString transportDescription(const QNetworkReply& reply)
{
    // Our clients never abort their own replies, so a cancelled one ran out of time.
    if (reply.error() == QNetworkReply::OperationCanceledError)
        return QStringLiteral("The request timed out.");
    return networkErrorText(reply.error(), reply.url());
}

} // namespace

OllamaExchange OllamaExchange::read(QNetworkReply& finished)
{
    OllamaExchange out;
    // The attribute is invalid when no status line was received, and `status` then stays unset.
    const QVariant status = finished.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        out.status = status.toInt();
    const QNetworkReply::NetworkError error = finished.error();
    // A 404 with ContentNotFoundError passes and its body is read. A connection closed after
    // status 200 does not: the status is there, but the error is not one a status causes.
    if (error != QNetworkReply::NoError && !(out.status && isStatusError(error))) {
        out.transportError = OllamaError::NetworkFailure{QStringLiteral("QNetworkReply"), int(error),
                                                         transportDescription(finished)};
        // The body stays empty here, although `status` may already be set.
        return out;
    }
    out.body = finished.readAll();
    return out;
}

// Carries the same code as a time-out, OperationCanceledError; only the description tells them
// apart. No status is set.
OllamaExchange OllamaExchange::cancelled()
{
    OllamaExchange out;
    out.transportError = OllamaError::NetworkFailure{QStringLiteral("QNetworkReply"),
                                                     int(QNetworkReply::OperationCanceledError),
                                                     QStringLiteral("The request was cancelled.")};
    return out;
}

tl::expected<QByteArray, OllamaError> OllamaExchange::acceptedBody() &&
{
    // Tested before the status, since a reply cut short can carry status 200 and would otherwise
    // be accepted with an empty body.
    if (transportError)
        return tl::unexpected(OllamaError::network(std::move(*transportError)));
    // Only 200 is accepted; a 201 or 204 is refused as well.
    if (status && *status != 200)
        return tl::unexpected(OllamaError::httpStatus(*status));
    return std::move(body);
}
