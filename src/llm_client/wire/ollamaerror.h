#pragma once

#include "common/jsondecodeerror.h"

#include <optional>
#include <QString>

// Why a chat or embedding request failed. description() is the text the rest of the
// system shows and logs.
class OllamaError
{
public:
    enum class Kind
    {
        networkError,
        decodingError,
        invalidURL,
        emptyResponse,
        modelNotConfigured,
    };

    // The error under a network failure: a transport error, or one the client builds
    // for a status other than 200 (domain "OllamaService", code the status).
    struct NetworkFailure
    {
        QString domain;
        int code = 0;
        QString description;

        friend bool operator==(const NetworkFailure&, const NetworkFailure&) = default;
    };

    static OllamaError network(NetworkFailure failure);
    static OllamaError httpStatus(int status);
    static OllamaError decoding(JsonDecodeError error);
    static OllamaError invalidURL();
    static OllamaError emptyResponse();
    static OllamaError modelNotConfigured();

    Kind kind() const { return m_kind; }
    const std::optional<NetworkFailure>& networkFailure() const { return m_network; }
    const std::optional<JsonDecodeError>& decodingFailure() const { return m_decoding; }

    QString description() const;

private:
    explicit OllamaError(Kind kind);

    Kind m_kind;
    std::optional<NetworkFailure> m_network;
    std::optional<JsonDecodeError> m_decoding;
};
