/*
 * Answers HTTP/1.1 requests on a loopback port with scripted replies, including delayed, cut,
 * silent and unending ones. Bytes gather per socket in m_buffers until a whole request is there;
 * onReadyRead parses it, and answer records it, announces it and picks the reply from queue, route
 * or fallback. send then writes the reply, at once or from a timer, and leaves chunked bodies to
 * sendPieces and sendEndless. The work runs from socket signals and timers, so the thread needs a
 * running event loop, and listen must succeed before the port or URL is of use.
 */
#include "fakehttpserver.h"

#include <QTcpSocket>
#include <QTimer>

namespace {

// Gives "GET /items" for GET and /items. Routes, queues and lookups all build their keys here, so
// a match is exact, case included, and takes no account of the query.
QByteArray key(const QByteArray& method, const QByteArray& path)
{
    return method + ' ' + path;
}

QByteArray reasonPhrase(int status)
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
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Payload Too Large";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

FakeReply FakeReply::json(int status, const QByteArray& body)
{
    FakeReply r;
    r.status = status;
    r.body = body;
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json; charset=utf-8")));
    return r;
}

FakeReply FakeReply::text(int status, const QByteArray& body)
{
    FakeReply r;
    r.status = status;
    r.body = body;
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/plain; charset=utf-8")));
    return r;
}

FakeReply FakeReply::empty(int status)
{
    FakeReply r;
    r.status = status;
    return r;
}

FakeReply FakeReply::rawBytes(const QByteArray& bytes)
{
    FakeReply r;
    r.mode = Mode::raw;
    r.raw = bytes;
    return r;
}

FakeReply FakeReply::cut()
{
    FakeReply r;
    r.mode = Mode::cutConnection;
    return r;
}

FakeReply FakeReply::hang()
{
    FakeReply r;
    r.mode = Mode::neverAnswer;
    return r;
}

// send reads `head` from body and `repeated` from raw. Both need at least one byte: an empty chunk
// would end the reply, and sendEndless appends `repeated` until a block is full.
FakeReply FakeReply::endless(const QByteArray& head, const QByteArray& repeated)
{
    FakeReply r;
    r.mode = Mode::endless;
    r.body = head;
    r.raw = repeated;
    return r;
}

FakeReply& FakeReply::after(int ms)
{
    delayMs = ms;
    return *this;
}

// N offsets make N + 1 pieces; an empty list leaves an ordinary reply with Content-Length. The
// delay here lies between pieces, while after() sets the wait before the whole reply.
FakeReply& FakeReply::inPieces(QList<qsizetype> offsets, int delayMs)
{
    cuts = std::move(offsets);
    pieceDelayMs = delayMs;
    return *this;
}

FakeReply& FakeReply::cutBeforeLastPiece()
{
    closeBeforeLastPiece = true;
    return *this;
}

FakeHttpServer::FakeHttpServer(QObject* parent)
    : QObject(parent)
{
    m_fallback = [](const FakeRequest&) { return FakeReply::json(404, R"({"error":"not found"})"); };
    connect(&m_server, &QTcpServer::newConnection, this, &FakeHttpServer::onNewConnection);
}

FakeHttpServer::~FakeHttpServer() = default;

bool FakeHttpServer::listen()
{
    // Port 0 lets the system pick a free one, so servers in parallel tests don't collide.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

quint16 FakeHttpServer::port() const
{
    return m_server.serverPort();
}

QUrl FakeHttpServer::url() const
{
    return QUrl(baseUrl());
}

QString FakeHttpServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:") + QString::number(port());
}

void FakeHttpServer::route(const QByteArray& method, const QByteArray& path, Handler handler)
{
    m_routes.insert(key(method, path), std::move(handler));
}

void FakeHttpServer::route(const QByteArray& method, const QByteArray& path, const FakeReply& reply)
{
    route(method, path, [reply](const FakeRequest&) { return reply; });
}

void FakeHttpServer::enqueue(const QByteArray& method, const QByteArray& path, const FakeReply& reply)
{
    m_queues[key(method, path)].append(reply);
}

void FakeHttpServer::setFallback(Handler handler)
{
    m_fallback = std::move(handler);
}

QList<FakeRequest> FakeHttpServer::requestsTo(const QByteArray& method, const QByteArray& path) const
{
    QList<FakeRequest> out;
    for (const FakeRequest& r : m_requests) {
        if (r.method == method && r.path == path)
            out.append(r);
    }
    return out;
}

void FakeHttpServer::onNewConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        m_buffers.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // Dropping the buffer entry is how onReadyRead learns that the connection is gone. The
        // socket is still emitting this signal, so its deletion waits for the event loop.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void FakeHttpServer::onReadyRead(QTcpSocket* socket)
{
    // Without this check, operator[] below would create a new entry for a socket already dropped.
    if (!m_buffers.contains(socket))
        return;
    m_buffers[socket] += socket->readAll();
    for (;;) {
        // Answering may close the socket and drop its buffer, so look it up each turn.
        auto entry = m_buffers.find(socket);
        if (entry == m_buffers.end())
            return;
        QByteArray& buffer = *entry;
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        FakeRequest request;
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        const qsizetype query = request.target.indexOf('?');
        request.path = query < 0 ? request.target : request.target.left(query);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        // With the header end at 50 and a length of 20, the request is whole at 74 bytes; until
        // then the next readyRead tries again from the start.
        if (buffer.size() < headerEnd + 4 + length)
            return;
        request.body = buffer.mid(headerEnd + 4, length);
        // The request must leave the buffer before it is answered, since answering can remove the
        // map entry that `buffer` refers to. Bytes of a following request stay for the next turn.
        buffer.remove(0, headerEnd + 4 + length);
        answer(socket, request);
    }
}

void FakeHttpServer::answer(QTcpSocket* socket, const FakeRequest& request)
{
    // Recording comes first, so requests that are cut off or never answered are listed too. The
    // reply is chosen after the signal, so a directly connected slot can still queue one for this
    // very request.
    m_requests.append(request);
    Q_EMIT requestReceived(request);

    const QByteArray k = key(request.method, request.path);
    FakeReply reply;
    if (auto q = m_queues.find(k); q != m_queues.end() && !q->isEmpty())
        reply = q->takeFirst();
    else if (auto r = m_routes.constFind(k); r != m_routes.constEnd())
        reply = (*r)(request);
    else
        reply = m_fallback(request);

    if (reply.delayMs <= 0) {
        send(socket, reply);
        return;
    }
    // With the socket as context, the timer's call is dropped if the socket is deleted first. The
    // reply is captured by copy because the local one is gone by then.
    QTimer::singleShot(reply.delayMs, Qt::PreciseTimer, socket, [socket, reply] { send(socket, reply); });
}

void FakeHttpServer::send(QTcpSocket* socket, const FakeReply& reply)
{
    switch (reply.mode) {
    case FakeReply::Mode::neverAnswer:
        return;
    case FakeReply::Mode::cutConnection:
        socket->abort();
        return;
    case FakeReply::Mode::raw:
        socket->write(reply.raw);
        socket->flush();
        // Unlike abort above, this closes only after the pending bytes are written.
        socket->disconnectFromHost();
        return;
    case FakeReply::Mode::endless:
        sendEndless(socket, reply);
        return;
    case FakeReply::Mode::normal:
        break;
    }
    QByteArray out =
        "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    for (const auto& [name, value] : reply.headers)
        out += name + ": " + value + "\r\n";
    if (!reply.cuts.isEmpty()) {
        out += "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
        socket->write(out);
        sendPieces(socket, reply, 0);
        return;
    }
    // Replies with status 204 and 304 have no body in HTTP, so one that was set is left out along
    // with its length.
    if (reply.status != 204 && reply.status != 304)
        out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    if (reply.status != 204 && reply.status != 304)
        out += reply.body;
    socket->write(out);
    socket->flush();
    socket->disconnectFromHost();
}

void FakeHttpServer::sendEndless(QTcpSocket* socket, const FakeReply& reply)
{
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n"
                  "Connection: close\r\n\r\n");
    socket->write(QByteArray::number(reply.body.size(), 16) + "\r\n" + reply.body + "\r\n");
    // About a megabyte per chunk, written again whenever the client has taken most of
    // what was written: the fake holds little while the client receives without end.
    QByteArray block;
    while (block.size() < 1024 * 1024)
        block += reply.raw;
    const QByteArray chunk = QByteArray::number(block.size(), 16) + "\r\n" + block + "\r\n";
    // Stops once two chunks or more are pending, so fewer than three are ever held. The state
    // check also ends the loop when the client leaves, as pending bytes would no longer grow.
    auto topUp = [socket, chunk] {
        while (socket->state() == QAbstractSocket::ConnectedState &&
               socket->bytesToWrite() < 2 * chunk.size())
            socket->write(chunk);
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, topUp);
    topUp();
}

// Sends one piece and schedules the next. A body of 10 bytes with cuts 3 and 7 goes out as bytes
// 0-3, 3-7 and 7-10, in chunks of 3, 4 and 3 bytes.
void FakeHttpServer::sendPieces(QTcpSocket* socket, const FakeReply& reply, qsizetype piece)
{
    const qsizetype pieces = reply.cuts.size() + 1;
    // Closing without the zero-size chunk lets the client see that the body is incomplete.
    if (reply.closeBeforeLastPiece && piece == pieces - 1) {
        socket->flush();
        socket->disconnectFromHost();
        return;
    }
    const qsizetype from = piece == 0 ? 0 : reply.cuts.at(piece - 1);
    const qsizetype to = piece == pieces - 1 ? reply.body.size() : reply.cuts.at(piece);
    // An empty piece, as from a cut at 0, writes nothing, because a chunk of size 0 would end the
    // body early; its delay still passes.
    if (to > from)
        socket->write(QByteArray::number(to - from, 16) + "\r\n" + reply.body.mid(from, to - from) + "\r\n");
    if (piece == pieces - 1) {
        socket->write("0\r\n\r\n");
        socket->flush();
        socket->disconnectFromHost();
        return;
    }
    socket->flush();
    QTimer::singleShot(reply.pieceDelayMs, socket,
                       [socket, reply, piece] { sendPieces(socket, reply, piece + 1); });
}
