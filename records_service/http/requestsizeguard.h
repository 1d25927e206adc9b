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
        head,     // (next only) a request's head is complete: method(), target(), authorization()
        bodyEnd,  // (next only) the last byte of a request's body has arrived
    };

    explicit RequestSizeGuard(qint64 maxBody, qint64 maxHead = 1024 * 1024);
    void setMaxHead(qint64 maxHead) { m_maxHead = maxHead; }

    // Reads all of `bytes`; ok, tooLarge or lost.
    Verdict feed(QByteArrayView bytes);
    // Reads `bytes` up to the next event (a head, the end of a body, a refusal) or their
    // end (ok), and sets `used` to the bytes read.
    Verdict next(QByteArrayView bytes, qsizetype& used);
    const QByteArray& method() const { return m_method; }
    const QByteArray& target() const { return m_target; }
    // Of the last complete head: the Authorization header's value, and the body it
    // announces (chunked: of a size not known yet).
    const QByteArray& authorization() const { return m_authorization; }
    qint64 bodyLength() const { return m_length; }
    bool chunked() const { return m_chunked; }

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
    QByteArray m_authorization;
    qint64 m_length = 0;
    bool m_chunked = false;
};
