#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Follows the bytes of one connection as they arrive, request by request, and tells
// when a request body grows past the limit. The HTTP server in use buffers a whole
// request before it looks at it; this lets an oversized upload be turned away at its
// headers instead of after it has filled the memory.
class RequestSizeGuard
{
public:
    enum class Verdict
    {
        ok,
        tooLarge, // method() and target() name the request
        lost,     // the stream is not HTTP as understood here, or its framing is ambiguous
    };

    explicit RequestSizeGuard(qint64 maxBody, qint64 maxHead = 1024 * 1024);

    Verdict feed(QByteArrayView bytes);
    const QByteArray& method() const { return m_method; }
    const QByteArray& target() const { return m_target; }

private:
    enum class State
    {
        head,
        body,
        chunkSize,
        chunkData,
        chunkDataEnd,
        trailer,
        lost
    };

    Verdict parseHead();
    Verdict fail();

    qint64 m_maxBody;
    qint64 m_maxHead;
    State m_state = State::head;
    QByteArray m_line; // head, chunk-size or trailer bytes seen so far
    qint64 m_remaining = 0;
    qint64 m_bodySize = 0;
    QByteArray m_method;
    QByteArray m_target;
};
