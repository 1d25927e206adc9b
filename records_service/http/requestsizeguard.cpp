/*
 * Follows the raw bytes of a connection with a state machine, to find where each request's head
 * and body end and to refuse those over their limits. Input may be cut anywhere: an unfinished
 * line waits in m_line and the count of body bytes still due in m_remaining. next() stops at each
 * head, body end or refusal and reports the bytes it used; feed() repeats it until the input is
 * used up or refused. Once lost, the guard stays lost, because the start of the next request can
 * no longer be found.
 */
#include "requestsizeguard.h"

#include <QList>

RequestSizeGuard::RequestSizeGuard(qint64 maxBody, qint64 maxHead)
    : m_maxBody(maxBody)
    , m_maxHead(maxHead)
{}

RequestSizeGuard::Verdict RequestSizeGuard::fail()
{
    m_state = State::lost;
    return Verdict::lost;
}

RequestSizeGuard::Verdict RequestSizeGuard::feed(QByteArrayView bytes)
{
    // The head and bodyEnd verdicts are passed over here, so one call may cover several requests.
    // Each of them has used at least one byte, so the loop ends.
    for (;;) {
        qsizetype used = 0;
        const Verdict v = next(bytes, used);
        bytes = bytes.sliced(used);
        if (v == Verdict::tooLarge || v == Verdict::lost)
            return v;
        if (bytes.isEmpty())
            return m_state == State::lost ? Verdict::lost : Verdict::ok;
    }
}

RequestSizeGuard::Verdict RequestSizeGuard::next(QByteArrayView bytes, qsizetype& used)
{
    qsizetype i = 0;
    const auto done = [&](Verdict v) {
        used = i;
        return v;
    };
    while (i < bytes.size()) {
        switch (m_state) {
        case State::lost:
            return done(Verdict::lost);
        case State::head: {
            // Blank lines between requests are allowed.
            if (m_line.isEmpty() && (bytes[i] == '\r' || bytes[i] == '\n')) {
                ++i;
                break;
            }
            const qsizetype end = bytes.indexOf(QByteArrayView("\n"), i);
            const qsizetype take = end < 0 ? bytes.size() - i : end + 1 - i;
            m_line += bytes.sliced(i, take);
            i += take;
            if (m_line.size() > m_maxHead) {
                // The head is incomplete, so only the method is kept; the target is cleared
                // because it may be cut or left from the request before.
                const qsizetype space = m_line.indexOf(' ');
                m_method = m_line.left(space);
                m_target.clear();
                return done(Verdict::tooLarge);
            }
            // Tested after each single line, so body bytes that came along with the head are left
            // for the next call. Bare line feeds are accepted as well as CRLF.
            if (m_line.endsWith("\r\n\r\n") || m_line.endsWith("\n\n")) {
                return done(parseHead());
            }
            break;
        }
        case State::body: {
            const qint64 take = std::min<qint64>(m_remaining, bytes.size() - i);
            m_remaining -= take;
            i += qsizetype(take);
            if (m_remaining == 0) {
                m_state = State::head;
                return done(Verdict::bodyEnd);
            }
            break;
        }
        // These three states read whole lines. The body 5, hello, 0, blank line runs chunkSize,
        // chunkData, chunkDataEnd, chunkSize, trailer, and then back to head with bodyEnd.
        case State::chunkSize:
        case State::chunkDataEnd:
        case State::trailer: {
            const qsizetype end = bytes.indexOf(QByteArrayView("\n"), i);
            const qsizetype take = end < 0 ? bytes.size() - i : end + 1 - i;
            m_line += bytes.sliced(i, take);
            i += take;
            if (m_line.size() > 4096)
                return done(fail());
            // The line goes on in the next input; what has come so far stays in m_line.
            if (end < 0)
                break;
            const QByteArray line = m_line.trimmed();
            m_line.clear();
            if (m_state == State::chunkDataEnd) {
                // Exactly the line end must follow the data, otherwise the chunk's size was wrong
                // and the position is lost.
                if (!line.isEmpty())
                    return done(fail());
                m_state = State::chunkSize;
            } else if (m_state == State::trailer) {
                if (line.isEmpty()) {
                    m_state = State::head;
                    return done(Verdict::bodyEnd);
                }
            } else {
                bool ok = false;
                // Anything after a semicolon is an extension and is ignored: 1A;x=y is read as
                // hexadecimal 1A, 26 bytes.
                const qsizetype extension = line.indexOf(';');
                const qint64 size =
                    (extension < 0 ? line : line.left(extension)).trimmed().toLongLong(&ok, 16);
                if (!ok || size < 0)
                    return done(fail());
                m_bodySize += size;
                if (m_bodySize > m_maxBody)
                    return done(Verdict::tooLarge);
                m_remaining = size;
                m_state = size == 0 ? State::trailer : State::chunkData;
            }
            break;
        }
        case State::chunkData: {
            const qint64 take = std::min<qint64>(m_remaining, bytes.size() - i);
            m_remaining -= take;
            i += qsizetype(take);
            if (m_remaining == 0)
                m_state = State::chunkDataEnd;
            break;
        }
        }
    }
    return done(m_state == State::lost ? Verdict::lost : Verdict::ok);
}

RequestSizeGuard::Verdict RequestSizeGuard::parseHead()
{
    const QByteArray head = m_line;
    m_line.clear();
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    // value() gives an empty array for a missing part, so a malformed request line leaves the
    // method or target empty instead of failing.
    m_method = requestLine.value(0);
    m_target = requestLine.value(1);
    const qsizetype query = m_target.indexOf('?');
    if (query >= 0)
        m_target.truncate(query);
    qint64 length = 0;
    bool chunked = false;
    bool haveLength = false;
    // The guard serves one request after another, so the previous request's token must not carry
    // over.
    m_authorization.clear();
    for (qsizetype n = 1; n < lines.size(); ++n) {
        const QByteArray line = lines[n].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            bool ok = false;
            const qint64 n = value.toLongLong(&ok);
            // A repeated length is accepted only if it is the same number; two different ones
            // would leave the body's end in doubt.
            if (!ok || n < 0 || (haveLength && n != length))
                return fail();
            length = n;
            haveLength = true;
        } else if (name == "transfer-encoding") {
            // Only plain chunks have an end this guard can find.
            if (chunked || value.toLower() != "chunked")
                return fail();
            chunked = true;
        } else if (name == "authorization") {
            m_authorization = value;
        }
    }
    // Both a length and chunks: each side could read a different body.
    if (chunked && haveLength)
        return fail();
    m_bodySize = 0;
    m_length = length;
    m_chunked = chunked;
    // No total is known yet, so the body limit is applied as the chunk sizes come in.
    if (chunked) {
        m_state = State::chunkSize;
        return Verdict::head;
    }
    if (length > m_maxBody)
        return Verdict::tooLarge;
    m_remaining = length;
    // The body state needs at least one byte to finish, so a request without a body goes straight
    // back to head and gives no bodyEnd.
    m_state = length > 0 ? State::body : State::head;
    return Verdict::head;
}
