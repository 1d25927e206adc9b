#include "guardedtcpserver.h"

#include "accessgate.h"
#include "httpreply.h"
#include "requestsizeguard.h"

#include <algorithm>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <QElapsedTimer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <sys/socket.h>

namespace {

// How long a refused client may go on sending before the connection is cut.
constexpr int lingerMs = 2000;

// A client that sends a request's headers and body in two writes holds the body back
// (Nagle) until the headers are acknowledged, and the kernel holds that acknowledgement
// back for up to 40 ms hoping to piggyback it on a reply, which cannot come before the
// body. Linux drops out of this quick mode by itself, so it is asked for on every read.
void acknowledgeAtOnce(QTcpSocket* socket)
{
#ifdef TCP_QUICKACK
    const int on = 1;
    ::setsockopt(int(socket->socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
#else
    Q_UNUSED(socket);
#endif
}

} // namespace

struct GuardedTcpServer::Connection
{
    explicit Connection(qint64 maxBody)
        : guard(maxBody, maxHeldHead)
    {}

    QTcpSocket* socket = nullptr;
    QTimer* idle = nullptr;
    RequestSizeGuard guard;
    bool counted = true;     // among the open connections
    bool handedOver = false; // the HTTP server's; before that, held here
    bool following = true;   // false once refused: the connection is being closed
    bool waiting = false;    // its head waits at the door
    QHostAddress door;       // waiting: the address its wait is counted under
    qsizetype fed = 0;       // held: the bytes of the socket's buffer the guard has read
    qsizetype skip = 0;      // handed over: the bytes of the buffer read before the hand-over
    qint64 reserved = 0;     // of the body budget
    QElapsedTimer headClock;
};

GuardedTcpServer::GuardedTcpServer(qint64 maxBodySize, QObject* parent)
    : QTcpServer(parent)
    , m_maxBodySize(maxBodySize)
{}

GuardedTcpServer::~GuardedTcpServer() = default;

void GuardedTcpServer::makeRoom()
{
    const bool full = m_open >= m_maxConnections;
    if (m_held.isEmpty() || (m_held.size() < m_maxHeld && !full))
        return;
    // The longest held has had the longest to show a token; one whose head is in and
    // waits out its address's delay goes only when every held one has.
    auto it = std::find_if(m_held.begin(), m_held.end(), [](const auto& held) { return !held->waiting; });
    if (it == m_held.end())
        it = m_held.begin();
    const std::shared_ptr<Connection> oldest = *it;
    m_held.erase(it);
    oldest->counted = false;
    --m_open;
    oldest->following = false;
    oldest->socket->abort();
}

void GuardedTcpServer::incomingConnection(qintptr descriptor)
{
    QTcpSocket* socket = m_tls ? new QSslSocket(this) : new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    makeRoom();
    if (m_open >= m_maxConnections) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (m_tls) {
            // Nothing in clear on a TLS port.
            socket->abort();
            socket->deleteLater();
            return;
        }
        const HttpReply reply =
            HttpReply::error(503, QStringLiteral("too many connections; try again later"));
        socket->write("HTTP/1.1 503 " + httpReasonPhrase(503) + "\r\nContent-Type: " + reply.contentType +
                      "\r\nContent-Length: " + QByteArray::number(reply.body.size()) +
                      "\r\nConnection: close\r\n\r\n" + reply.body);
        socket->disconnectFromHost();
        QTimer::singleShot(lingerMs, socket, [socket] { socket->abort(); });
        return;
    }
    ++m_open;
    auto c = std::make_shared<Connection>(m_maxBodySize);
    c->socket = socket;
    m_held.append(c);
    connect(socket, &QObject::destroyed, this, [this, c] {
        if (c->counted)
            --m_open;
        m_held.removeOne(c);
        release(*c);
    });
    // Until the HTTP server has it, the socket is this server's to drop.
    connect(socket, &QAbstractSocket::disconnected, socket, [c] {
        if (!c->handedOver)
            c->socket->deleteLater();
    });
    c->idle = new QTimer(socket);
    c->idle->setSingleShot(true);
    c->idle->setInterval(m_heldIdleTimeoutMs);
    connect(c->idle, &QTimer::timeout, socket, [this, c] {
        if (c->waiting || (c->handedOver && m_busy && m_busy(c->socket))) {
            c->idle->start();
            return;
        }
        c->socket->abort();
    });
    connect(socket, &QTcpSocket::bytesWritten, c->idle, [c] { c->idle->start(); });
    c->idle->start();
    // Replies leave in a few writes; waiting for the peer's delayed acknowledgement
    // between them would add tens of milliseconds to every call.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // What a held connection may have sent beyond its first head waits in the system.
    socket->setReadBufferSize(maxHeldHead + 16 * 1024);
    // Connected before the HTTP server sees the socket, so this runs first on every
    // arrival and peeks at bytes the server has not read yet.
    connect(socket, &QTcpSocket::readyRead, socket, [this, c] { read(c); });
    if (m_tls)
        encryptThenWatch(socket);
}

void GuardedTcpServer::read(const std::shared_ptr<Connection>& c)
{
    QTcpSocket* socket = c->socket;
    c->idle->start();
    acknowledgeAtOnce(socket);
    if (!c->following || c->waiting)
        return;
    const QByteArray buffered = socket->peek(socket->bytesAvailable());
    if (!c->handedOver) {
        followHeld(c, buffered);
        return;
    }
    const qsizetype from = std::min(c->skip, buffered.size());
    c->skip = 0;
    follow(c, QByteArrayView(buffered).sliced(from));
}

void GuardedTcpServer::followHeld(const std::shared_ptr<Connection>& c, const QByteArray& buffered)
{
    if (!follow(c, QByteArrayView(buffered).sliced(std::min(c->fed, buffered.size()))) || !c->handedOver)
        return;
    // The HTTP server reads the buffer from its start; this has read it all.
    c->skip = buffered.size();
    QTcpSocket* socket = c->socket;
    QMetaObject::invokeMethod(
        socket,
        [socket] {
            if (socket->bytesAvailable() > 0)
                Q_EMIT socket->readyRead();
        },
        Qt::QueuedConnection);
}

bool GuardedTcpServer::follow(const std::shared_ptr<Connection>& c, QByteArrayView bytes)
{
    qsizetype at = 0;
    while (at < bytes.size()) {
        qsizetype used = 0;
        const RequestSizeGuard::Verdict verdict = c->guard.next(bytes.sliced(at), used);
        at += used;
        if (!c->handedOver)
            c->fed += used;
        switch (verdict) {
        case RequestSizeGuard::Verdict::ok:
            break;
        case RequestSizeGuard::Verdict::bodyEnd:
            release(*c);
            break;
        case RequestSizeGuard::Verdict::head:
            if (!atHead(c))
                return false;
            break;
        case RequestSizeGuard::Verdict::lost:
            // What the guard cannot follow (two lengths, a length and chunks, a broken
            // length) it cannot bound either: a later body could then be buffered whole.
            c->following = false;
            refuse(c->socket, c->guard.method(), c->guard.target(), 400,
                   QStringLiteral("the request's framing is ambiguous or malformed"));
            return false;
        case RequestSizeGuard::Verdict::tooLarge:
            c->following = false;
            refuse(c->socket, c->guard.method(), c->guard.target(), 413,
                   QStringLiteral("the request body is larger than %1 bytes").arg(m_maxBodySize));
            return false;
        }
    }
    return true;
}

bool GuardedTcpServer::atHead(const std::shared_ptr<Connection>& c)
{
    c->headClock.start();
    if (c->handedOver || !m_gate)
        return check(c);
    const std::chrono::milliseconds wait = m_gate->wait(c->socket->peerAddress());
    if (wait.count() == 0)
        return check(c);
    const QHostAddress door = FailureThrottle::counted(c->socket->peerAddress());
    const auto waitingThere = std::count_if(m_held.cbegin(), m_held.cend(), [&door](const auto& held) {
        return held->waiting && held->door == door;
    });
    if (waitingThere >= maxWaitingPerAddress) {
        c->following = false;
        HttpReply reply = HttpReply::error(
            503, QStringLiteral("too many requests from this address wait; try again later"));
        reply.headers.append({QByteArrayLiteral("Retry-After"),
                              QByteArray::number(std::max<qint64>(1, (wait.count() + 999) / 1000))});
        refuse(c->socket, c->guard.method(), c->guard.target(), reply, 0);
        return false;
    }
    c->waiting = true;
    c->door = door;
    waitAtTheDoor(c, wait);
    return false;
}

void GuardedTcpServer::waitAtTheDoor(const std::shared_ptr<Connection>& c, std::chrono::milliseconds wait)
{
    QTimer::singleShot(wait, Qt::PreciseTimer, c->socket, [this, c] {
        c->waiting = false;
        if (!c->following)
            return;
        // Heads of one address that waited together wake together: the first one's
        // refusal sets the others waiting again, so the address gets one check a delay.
        const std::chrono::milliseconds again = m_gate->wait(c->socket->peerAddress());
        if (again.count() > 0) {
            c->waiting = true;
            waitAtTheDoor(c, again);
            return;
        }
        c->idle->start();
        if (!check(c))
            return;
        // The rest of what arrived meanwhile, then the HTTP server's turn.
        followHeld(c, c->socket->peek(c->socket->bytesAvailable()));
    });
}

bool GuardedTcpServer::check(const std::shared_ptr<Connection>& c)
{
    const RequestSizeGuard& guard = c->guard;
    if (m_gate && !m_gate->accepts(guard.authorization())) {
        m_gate->countRefusal(c->socket->peerAddress());
        c->following = false;
        refuse(c->socket, guard.method(), guard.target(),
               AccessGate::unauthorized(!guard.authorization().trimmed().isEmpty()), c->headClock.elapsed());
        return false;
    }
    // A chunked body may grow to the limit.
    const qint64 body = guard.chunked() ? m_maxBodySize : guard.bodyLength();
    if (body > 0) {
        if (m_bodyBytes + body > m_bodyBudget) {
            c->following = false;
            HttpReply reply = HttpReply::error(
                503, QStringLiteral("the service is receiving too much at once; try again later"));
            reply.headers.append({QByteArrayLiteral("Retry-After"), QByteArrayLiteral("1")});
            refuse(c->socket, guard.method(), guard.target(), reply, c->headClock.elapsed());
            return false;
        }
        release(*c);
        c->reserved = body;
        m_bodyBytes += body;
    }
    if (!c->handedOver)
        handOver(c);
    return true;
}

void GuardedTcpServer::handOver(const std::shared_ptr<Connection>& c)
{
    c->handedOver = true;
    m_held.removeOne(c);
    c->guard.setMaxHead(1024 * 1024);
    c->idle->setInterval(m_idleTimeoutMs);
    c->idle->start();
    c->socket->setReadBufferSize(0);
    addPendingConnection(c->socket);
}

void GuardedTcpServer::release(Connection& c)
{
    m_bodyBytes -= c.reserved;
    c.reserved = 0;
}

void GuardedTcpServer::encryptThenWatch(QTcpSocket* socket)
{
    auto* tls = static_cast<QSslSocket*>(socket);
    tls->setSslConfiguration(*m_tls);
    connect(tls, &QAbstractSocket::errorOccurred, this, [tls] {
        if (!tls->isEncrypted())
            tls->abort();
    });
    QTimer::singleShot(handshakeTimeoutMs, tls, [tls] {
        if (!tls->isEncrypted())
            tls->abort();
    });
    tls->startServerEncryption();
}

void GuardedTcpServer::refuse(QTcpSocket* socket, const QByteArray& method, const QByteArray& target,
                              int status, const QString& message, qint64 ms)
{
    refuse(socket, method, target, HttpReply::error(status, message), ms);
}

void GuardedTcpServer::refuse(QTcpSocket* socket, const QByteArray& method, const QByteArray& target,
                              const HttpReply& reply, qint64 ms)
{
    // The connection is ours from here: the HTTP server gets no more of its bytes.
    disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
    if (socket->isTransactionStarted())
        socket->commitTransaction();
    socket->readAll();
    socket->setReadBufferSize(0);
    connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });

    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + httpReasonPhrase(reply.status) +
                       "\r\nContent-Type: " + reply.contentType;
    for (const auto& [name, value] : reply.headers)
        bytes += "\r\n" + name + ": " + value;
    bytes += "\r\nContent-Length: " + QByteArray::number(reply.body.size()) +
             "\r\nConnection: close\r\n\r\n" + reply.body;
    socket->write(bytes);
    if (qobject_cast<QSslSocket*>(socket)) {
        // The reply goes out encrypted and then the close, in the TLS session's order.
        socket->disconnectFromHost();
        QTimer::singleShot(lingerMs, socket, [socket] { socket->abort(); });
        Q_EMIT refused(method, target, reply.status, ms);
        return;
    }
    // Close the sending side once the reply is out but keep reading for a while, so
    // the client reads the reply instead of a reset.
    auto halfClose = [socket] {
        if (socket->bytesToWrite() == 0 && socket->state() == QAbstractSocket::ConnectedState)
            ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, halfClose);
    socket->flush();
    halfClose();
    QTimer::singleShot(lingerMs, socket, [socket] { socket->abort(); });
    Q_EMIT refused(method, target, reply.status, ms);
}
