#include "guardedtcpserver.h"

#include "httpreply.h"
#include "requestsizeguard.h"

#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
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

GuardedTcpServer::GuardedTcpServer(qint64 maxBodySize, QObject* parent)
    : QTcpServer(parent)
    , m_maxBodySize(maxBodySize)
{}

void GuardedTcpServer::incomingConnection(qintptr descriptor)
{
    QTcpSocket* socket = m_tls ? new QSslSocket(this) : new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    if (m_open >= m_maxConnections) {
        const HttpReply reply =
            HttpReply::error(503, QStringLiteral("too many connections; try again later"));
        socket->write("HTTP/1.1 503 " + httpReasonPhrase(503) + "\r\nContent-Type: " + reply.contentType +
                      "\r\nContent-Length: " + QByteArray::number(reply.body.size()) +
                      "\r\nConnection: close\r\n\r\n" + reply.body);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        socket->disconnectFromHost();
        QTimer::singleShot(lingerMs, socket, [socket] { socket->abort(); });
        return;
    }
    ++m_open;
    connect(socket, &QObject::destroyed, this, [this] { --m_open; });
    auto* idle = new QTimer(socket);
    idle->setSingleShot(true);
    idle->setInterval(m_idleTimeoutMs);
    connect(idle, &QTimer::timeout, socket, [this, socket, idle] {
        if (m_busy && m_busy(socket)) {
            idle->start();
            return;
        }
        socket->abort();
    });
    connect(socket, &QTcpSocket::bytesWritten, idle, [idle] { idle->start(); });
    idle->start();
    // Replies leave in a few writes; waiting for the peer's delayed acknowledgement
    // between them would add tens of milliseconds to every call.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    auto guard = std::make_shared<RequestSizeGuard>(m_maxBodySize);
    auto following = std::make_shared<bool>(true);
    // Connected before the HTTP server sees the socket, so this runs first on every
    // arrival and peeks at bytes the server has not read yet.
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket, guard, following, idle] {
        idle->start();
        acknowledgeAtOnce(socket);
        if (!*following)
            return;
        const QByteArray fresh = socket->peek(socket->bytesAvailable());
        switch (guard->feed(fresh)) {
        case RequestSizeGuard::Verdict::ok:
            return;
        case RequestSizeGuard::Verdict::lost:
            // What the guard cannot follow (two lengths, a length and chunks, a broken
            // length) it cannot bound either: a later body could then be buffered whole.
            *following = false;
            refuse(socket, guard->method(), guard->target(), 400,
                   QStringLiteral("the request's framing is ambiguous or malformed"));
            return;
        case RequestSizeGuard::Verdict::tooLarge:
            *following = false;
            refuse(socket, guard->method(), guard->target(), 413,
                   QStringLiteral("the request body is larger than %1 bytes").arg(m_maxBodySize));
            return;
        }
    });
    if (m_tls)
        encryptThenAdd(socket);
    else
        addPendingConnection(socket);
}

void GuardedTcpServer::encryptThenAdd(QTcpSocket* socket)
{
    auto* tls = static_cast<QSslSocket*>(socket);
    tls->setSslConfiguration(*m_tls);
    // Until the HTTP server has it, the socket is this server's to drop.
    auto handedOver = std::make_shared<bool>(false);
    connect(tls, &QSslSocket::encrypted, this, [this, tls, handedOver] {
        *handedOver = true;
        addPendingConnection(tls);
    });
    connect(tls, &QAbstractSocket::disconnected, this, [tls, handedOver] {
        if (!*handedOver)
            tls->deleteLater();
    });
    connect(tls, &QAbstractSocket::errorOccurred, this, [tls, handedOver] {
        if (!*handedOver) {
            tls->abort();
            tls->deleteLater();
        }
    });
    QTimer::singleShot(handshakeTimeoutMs, tls, [tls, handedOver] {
        if (!*handedOver) {
            tls->abort();
            tls->deleteLater();
        }
    });
    tls->startServerEncryption();
}

void GuardedTcpServer::refuse(QTcpSocket* socket, const QByteArray& method, const QByteArray& target,
                              int status, const QString& message)
{
    // The connection is ours from here: the HTTP server gets no more of its bytes.
    disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
    if (socket->isTransactionStarted())
        socket->commitTransaction();
    socket->readAll();
    connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });

    const HttpReply reply = HttpReply::error(status, message);
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(status) + ' ' + httpReasonPhrase(status) +
                       "\r\nContent-Type: " + reply.contentType +
                       "\r\nContent-Length: " + QByteArray::number(reply.body.size()) +
                       "\r\nConnection: close\r\n\r\n" + reply.body;
    socket->write(bytes);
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
    Q_EMIT refused(method, target, status);
}
