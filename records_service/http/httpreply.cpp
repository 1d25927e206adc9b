/*
 * Builds the plain replies and puts words to status codes. error() goes through json(), so a
 * refusal has the same content type as an answer.
 */
#include "httpreply.h"

#include "common/jsonbytewriter.h"

HttpReply HttpReply::json(int status, QByteArray body)
{
    HttpReply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

HttpReply HttpReply::error(int status, const QString& message)
{
    // appendString writes the quotes and escapes, so a message holding a quote still gives valid
    // JSON.
    QByteArray body = "{\"error\":";
    JsonByteWriter::appendString(body, message);
    body += '}';
    return json(status, std::move(body));
}

HttpReply HttpReply::noContent()
{
    HttpReply reply;
    reply.status = 204;
    // A 204 has no body, so the default application/json must not stay.
    reply.contentType.clear();
    return reply;
}

QByteArray httpReasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Payload Too Large";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    // Unlisted codes, such as 409, land here.
    default:
        return "Unknown";
    }
}
