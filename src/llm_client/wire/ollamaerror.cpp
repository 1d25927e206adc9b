/*
 * Builds the errors of a request and words them for display. The constructor is private, so errors
 * come from the factories, which keep each kind together with its detail: a NetworkFailure for
 * networkError, a JsonDecodeError for decodingError, nothing for the rest.
 */
#include "ollamaerror.h"

OllamaError::OllamaError(Kind kind)
    : m_kind(kind)
{}

OllamaError OllamaError::network(NetworkFailure failure)
{
    OllamaError e(Kind::networkError);
    e.m_network = std::move(failure);
    return e;
}

// A refused status is a network error too: 404 becomes code 404 with the text "HTTP 404", and
// description() gives "Error de red: HTTP 404".
OllamaError OllamaError::httpStatus(int status)
{
    return network(
        {QStringLiteral("OllamaService"), status, QStringLiteral("HTTP ") + QString::number(status)});
}

OllamaError OllamaError::decoding(JsonDecodeError error)
{
    OllamaError e(Kind::decodingError);
    e.m_decoding = std::move(error);
    return e;
}

OllamaError OllamaError::invalidURL()
{
    return OllamaError(Kind::invalidURL);
}

OllamaError OllamaError::emptyResponse()
{
    return OllamaError(Kind::emptyResponse);
}

OllamaError OllamaError::modelNotConfigured()
{
    return OllamaError(Kind::modelNotConfigured);
}

QString OllamaError::description() const
{
    // There is no default case, so a compiler can warn when a new kind is left out.
    switch (m_kind) {
    case Kind::networkError:
        return QStringLiteral("Error de red: ") + (m_network ? m_network->description : QString());
    case Kind::decodingError:
        return QStringLiteral("Error decodificando respuesta: ") +
               (m_decoding ? m_decoding->description() : QString());
    case Kind::invalidURL:
        return QStringLiteral("URL de Ollama inválida");
    case Kind::emptyResponse:
        return QStringLiteral("Respuesta vacía del modelo");
    case Kind::modelNotConfigured:
        return QStringLiteral("Modelo LLM no configurado en Preferencias");
    }
    return {};
}
