#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// What a request is answered with; built off the event loop, written on it.
struct HttpReply
{
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers;

    static HttpReply json(int status, QByteArray body);
    // {"error": message}
    static HttpReply error(int status, const QString& message);
    static HttpReply noContent();
};

// The reason phrase of a status line.
QByteArray httpReasonPhrase(int status);
