#pragma once

#include <memory>
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// A body made piece by piece after the headers have gone out, on a worker thread, as
// the client takes it: its size need not be known nor held in memory at once.
class ReplyStream
{
public:
    virtual ~ReplyStream() = default;
    // Appends the next piece to `out`; false once the body is complete. Called from one
    // thread at a time.
    virtual bool next(QByteArray& out) = 0;
    // True when the body could not be completed; the connection is then closed, so that
    // the client sees a cut reply rather than a short one.
    virtual bool failed() const = 0;
    // Asked while the client takes nothing more: true when the body can no longer be
    // completed in time, and the connection is cut without waiting for the client (a body
    // may hold back others while it lasts). The stream has said why itself.
    virtual bool expired() { return false; }
    // The client went before the end: what the body holds is let go of at once.
    virtual void abandon() {}
};

// What a request is answered with; built off the event loop, written on it.
struct HttpReply
{
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers;
    // When set, the body instead: sent with chunked transfer encoding.
    std::shared_ptr<ReplyStream> stream;

    static HttpReply json(int status, QByteArray body);
    // {"error": message}
    static HttpReply error(int status, const QString& message);
    static HttpReply noContent();
};

// The reason phrase of a status line.
QByteArray httpReasonPhrase(int status);
