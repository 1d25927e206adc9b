#include "httpfront.h"

#include "common/console.h"
#include "guardedtcpserver.h"
#include "logpath.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerRouterRule>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>

namespace {

// Takes every request whatever its path and method; the service routes them itself,
// since an e-mail in a path may hold "/".
class AnyRequestRule : public QHttpServerRouterRule
{
public:
    using QHttpServerRouterRule::QHttpServerRouterRule;

protected:
    bool matches(const QHttpServerRequest& request, QRegularExpressionMatch* match) const override
    {
        static const QRegularExpression everything(QStringLiteral("^.*$"));
        *match = everything.match(request.url().path());
        return true;
    }
};

QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    case QHttpServerRequest::Method::Connect:
        return "CONNECT";
    case QHttpServerRequest::Method::Trace:
        return "TRACE";
    default:
        return "UNKNOWN";
    }
}

void logLine(const QByteArray& method, const QByteArray& path, int status, qint64 ms)
{
    console::line(QString::fromLatin1(method) + QLatin1Char(' ') + QString::fromUtf8(path) +
                  QLatin1Char(' ') + QString::number(status) + QLatin1Char(' ') + QString::number(ms) +
                  QStringLiteral(" ms"));
}

} // namespace

struct HttpFront::Pending
{
    std::unique_ptr<QHttpServerResponder> responder;
    QByteArray method;
    QByteArray path;
    QElapsedTimer clock;
    bool closeAfter = false; // the client asked for "Connection: close"
    bool ready = false;
    HttpReply reply;
};

HttpFront::HttpFront(Handler handler, qint64 maxBodySize, QObject* parent)
    : QObject(parent)
    , m_handler(std::move(handler))
    , m_maxBodySize(maxBodySize)
{
    m_logKey.resize(32);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(m_logKey.data()),
                                         reinterpret_cast<quint32*>(m_logKey.data() + m_logKey.size()));
    m_server = new QHttpServer(this);
    m_server->route<AnyRequestRule>(
        QStringLiteral("/"), [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
            dispatch(request, std::move(responder));
        });
}

HttpFront::~HttpFront()
{
    // Replies still owed die with their connections, while the queues still exist.
    // The HTTP server may own the listening socket it was bound to.
    QPointer<GuardedTcpServer> tcp(m_tcp);
    delete m_server;
    delete tcp.data();
    m_queues.clear();
}

void HttpFront::setConnectionLimits(int maxConnections, int idleTimeoutMs)
{
    m_maxConnections = maxConnections;
    m_idleTimeoutMs = idleTimeoutMs;
}

tl::expected<quint16, QString> HttpFront::listen(const QHostAddress& address, quint16 port,
                                                 const std::optional<QSslConfiguration>& tls)
{
    m_tcp = new GuardedTcpServer(m_maxBodySize, this);
    if (tls)
        m_tcp->setTls(*tls);
    m_tcp->setMaxConnections(m_maxConnections);
    m_tcp->setIdleTimeout(m_idleTimeoutMs);
    m_tcp->setBusyCheck([this](QTcpSocket* socket) {
        const auto it = m_queues.constFind(socket);
        if (it == m_queues.cend())
            return false;
        for (const auto& pending : it.value())
            if (!pending->ready)
                return true;
        return false;
    });
    connect(m_tcp, &GuardedTcpServer::refused, this,
            [this](const QByteArray& method, const QByteArray& target, int status) {
                logLine(method, pathForLog(target, m_logKey), status, 0);
            });
    if (!m_tcp->listen(address, port))
        return tl::unexpected(m_tcp->errorString());
    m_server->bind(m_tcp);
    return m_tcp->serverPort();
}

void HttpFront::stopAccepting()
{
    if (m_tcp)
        m_tcp->close();
}

bool HttpFront::isIdle() const
{
    if (m_inFlight > 0)
        return false;
    for (auto it = m_queues.cbegin(); it != m_queues.cend(); ++it) {
        if (!it.value().empty() || it.key()->bytesToWrite() > 0)
            return false;
    }
    return true;
}

void HttpFront::closeConnections()
{
    const QList<QTcpSocket*> sockets = m_queues.keys();
    for (QTcpSocket* socket : sockets)
        socket->disconnectFromHost();
}

void HttpFront::track(QTcpSocket* socket)
{
    if (m_queues.contains(socket))
        return;
    m_queues.insert(socket, {});
    connect(socket, &QObject::destroyed, this, [this, socket] {
        m_queues.remove(socket);
        if (QTimer* timer = m_paused.take(socket))
            timer->deleteLater();
    });
}

void HttpFront::throttle(QTcpSocket* socket)
{
    if (socket->state() != QAbstractSocket::ConnectedState && m_paused.contains(socket)) {
        // Gone while paused: hand the HTTP server the end it was not told of.
        m_paused.take(socket)->deleteLater();
        socket->blockSignals(false);
        if (socket->state() == QAbstractSocket::UnconnectedState)
            Q_EMIT socket->disconnected();
        return;
    }
    const auto it = m_queues.constFind(socket);
    const std::size_t inFlight = it == m_queues.cend() ? 0 : it.value().size();
    const bool behind =
        inFlight >= maxInFlightPerConnection || socket->bytesToWrite() >= maxUnsentPerConnection;
    if (behind && !m_paused.contains(socket)) {
        // Qt stops reading from the system once its buffer is full (the client then
        // waits on TCP), and the HTTP server is not told of what is already buffered.
        socket->setReadBufferSize(1);
        socket->blockSignals(true);
        auto* timer = new QTimer(this);
        timer->setInterval(20);
        connect(timer, &QTimer::timeout, this, [this, socket] { throttle(socket); });
        timer->start();
        m_paused.insert(socket, timer);
        return;
    }
    const bool caughtUp =
        inFlight < maxInFlightPerConnection / 2 && socket->bytesToWrite() < maxUnsentPerConnection / 2;
    if (caughtUp && m_paused.contains(socket)) {
        m_paused.take(socket)->deleteLater();
        socket->blockSignals(false);
        socket->setReadBufferSize(0);
        if (socket->bytesAvailable() > 0)
            Q_EMIT socket->readyRead();
    }
}

void HttpFront::dispatch(const QHttpServerRequest& request, QHttpServerResponder&& responder)
{
    QTcpSocket* socket = responder.socket();
    track(socket);
    auto pending = std::make_shared<Pending>();
    pending->clock.start();
    pending->method = methodName(request.method());
    pending->path = request.url().path(QUrl::FullyEncoded).toUtf8();
    pending->closeAfter = request.value("connection").toLower().contains("close");
    pending->responder = std::make_unique<QHttpServerResponder>(std::move(responder));
    m_queues[socket].push_back(pending);
    ++m_inFlight;

    throttle(socket);
    QFuture<HttpReply> reply =
        m_handler(HttpRequestData{pending->method, pending->path, request.body(),
                                  request.value("authorization"), request.remoteAddress()});
    QPointer<QTcpSocket> alive(socket);
    reply.then(this, [this, pending, alive](HttpReply r) {
        --m_inFlight;
        logLine(pending->method, pathForLog(pending->path, m_logKey), r.status, pending->clock.elapsed());
        pending->reply = std::move(r);
        pending->ready = true;
        if (alive)
            flush(alive);
    });
}

void HttpFront::flush(QTcpSocket* socket)
{
    auto it = m_queues.find(socket);
    if (it == m_queues.end())
        return;
    auto& queue = it.value();
    while (!queue.empty() && queue.front()->ready) {
        const std::shared_ptr<Pending> p = queue.front();
        queue.pop_front();
        if (socket->state() != QAbstractSocket::ConnectedState)
            continue;
        QHttpServerResponder& out = *p->responder;
        const HttpReply& r = p->reply;
        out.writeStatusLine(QHttpServerResponder::StatusCode(r.status));
        if (!r.contentType.isEmpty())
            out.writeHeader("Content-Type", r.contentType);
        for (const auto& [name, value] : r.headers)
            out.writeHeader(name, value);
        if (r.status != 204 && r.status >= 200)
            out.writeHeader("Content-Length", QByteArray::number(r.body.size()));
        out.writeBody(r.body);
        if (p->closeAfter) {
            queue.clear();
            socket->disconnectFromHost();
            return;
        }
    }
    throttle(socket);
}
