/*
 * Turns a Qt network error code into a fixed English sentence through one switch, without touching
 * the reply or any translation. Only a host lookup failure and the errors answered by the server
 * use the URL, and both have a wording for when it is missing.
 */
#include "networkerrortext.h"

QString networkErrorText(QNetworkReply::NetworkError error, const QUrl& url)
{
    switch (error) {
    // Success has a text too, so an empty string cannot serve as a test for it.
    case QNetworkReply::NoError:
        return QStringLiteral("Unknown error");
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("Connection refused");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("Connection closed");
    case QNetworkReply::HostNotFoundError:
        // The default empty URL has no host, and the name is then left out of the sentence.
        return url.host().isEmpty() ? QStringLiteral("Host not found")
                                    : QStringLiteral("Host %1 not found").arg(url.host());
    case QNetworkReply::TimeoutError:
        return QStringLiteral("Socket operation timed out");
    case QNetworkReply::OperationCanceledError:
        return QStringLiteral("Operation canceled");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("SSL handshake failed");
    case QNetworkReply::TemporaryNetworkFailureError:
        return QStringLiteral("Temporary network failure.");
    case QNetworkReply::NetworkSessionFailedError:
        return QStringLiteral("Network session error.");
    case QNetworkReply::BackgroundRequestNotAllowedError:
        return QStringLiteral("Background request not allowed.");
    case QNetworkReply::TooManyRedirectsError:
        return QStringLiteral("Too many redirects");
    case QNetworkReply::InsecureRedirectError:
        return QStringLiteral("Insecure redirect");
    case QNetworkReply::ProxyConnectionRefusedError:
        return QStringLiteral("Connection to proxy refused");
    case QNetworkReply::ProxyConnectionClosedError:
        return QStringLiteral("Proxy connection closed prematurely");
    case QNetworkReply::ProxyNotFoundError:
        return QStringLiteral("Proxy host not found");
    case QNetworkReply::ProxyTimeoutError:
        return QStringLiteral("Proxy connection timed out");
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return QStringLiteral("Proxy requires authentication");
    case QNetworkReply::AuthenticationRequiredError:
        return QStringLiteral("Host requires authentication");
    case QNetworkReply::ProtocolUnknownError:
        return QStringLiteral("Unknown protocol specified");
    case QNetworkReply::ProtocolFailure:
        return QStringLiteral("Data corrupted");
    // These share one sentence, so a 404 and a 503 read alike here; callers that need the
    // difference must look at the code itself.
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::ContentOperationNotPermittedError:
    case QNetworkReply::ContentNotFoundError:
    case QNetworkReply::ContentReSendError:
    case QNetworkReply::ContentConflictError:
    case QNetworkReply::ContentGoneError:
    case QNetworkReply::UnknownContentError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::InternalServerError:
    case QNetworkReply::OperationNotImplementedError:
    case QNetworkReply::ServiceUnavailableError:
    case QNetworkReply::UnknownServerError:
        // RemoveUserInfo keeps a user name and password in the URL out of the text; path and query
        // remain.
        return url.isEmpty() ? QStringLiteral("The server replied with an error")
                             : QStringLiteral("Error transferring %1 - server replied with an error")
                                   .arg(url.toString(QUrl::RemoveUserInfo));
    // Both leave the switch for the last return, which also takes any value without a case. With
    // no default label, a compiler can warn when Qt adds an error.
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::UnknownProxyError:
        break;
    }
    return QStringLiteral("Unknown network error");
}
