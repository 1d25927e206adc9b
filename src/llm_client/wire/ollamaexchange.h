#pragma once

#include "ollamaerror.h"

#include <optional>
#include <QByteArray>
#include <tl/expected.hpp>

class QNetworkReply;

// What came back from one request to the Ollama server: the server's reply, or why
// there was none.
struct OllamaExchange
{
    std::optional<int> status;
    QByteArray body;
    std::optional<OllamaError::NetworkFailure> transportError;

    // The reading of a finished reply. A status that Qt also turns into an error (404,
    // 500...) is a reply that arrived whole, not a transport error; a reply cut short
    // after its status is one.
    static OllamaExchange read(QNetworkReply& finished);
    // A reply destroyed before it finished, as when its network manager goes first.
    static OllamaExchange cancelled();

    // The body of a chat or embedding reply: a transport error or a status other than
    // 200 is the network error it comes to. Without a status (never from an HTTP
    // server) the status test is skipped.
    tl::expected<QByteArray, OllamaError> acceptedBody() &&;
};
