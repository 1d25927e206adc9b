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
#include <QThread>
#include <QThreadPool>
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
        // The outcome of this match decides nothing: the rule accepts the request even where "."
        // would not cover a character of the path.
        static const QRegularExpression everything(QStringLiteral("^.*$"));
        *match = everything.match(request.url().path());
        return true;
    }
};

// The name goes to the handler as well as to the log, so routing compares against exactly these
// upper-case spellings.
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

// Gives lines such as "GET /curriculums 200 12 ms". The path is printed as it comes, so callers
// pass it through pathForLog() first.
void logLine(const QByteArray& method, const QByteArray& path, int status, qint64 ms)
{
    console::line(QString::fromLatin1(method) + QLatin1Char(' ') + QString::fromUtf8(path) +
                  QLatin1Char(' ') + QString::number(status) + QLatin1Char(' ') + QString::number(ms) +
                  QStringLiteral(" ms"));
}

} // namespace

struct HttpFront::Pending
{
    // Moved here because the reply is written long after the route's callback has returned.
    std::unique_ptr<QHttpServerResponder> responder;
    QByteArray method;
    QByteArray path;
    // Started on arrival and read when the handler's reply is there, so the logged time leaves out
    // the sending.
    QElapsedTimer clock;
    bool closeAfter = false; // the client asked for "Connection: close"
    // Set once the handler's future has finished. flush() stops at the first entry without it,
    // which is what keeps replies in request order.
    bool ready = false;
    bool streaming = false; // its body is being sent: the replies behind it wait
    HttpReply reply;
};

// A streamed body on its way. A piece is made on a worker only when the socket has room
// for it, and written here when it is done; while the client is slow to take what was
// written, nothing runs for it and nothing is held but what the stream keeps between
// pieces, so that slow clients hold no threads.
struct HttpFront::Streaming
{
    static constexpr qint64 unsentLimit = 8 * 1024 * 1024;

    std::shared_ptr<Pending> pending;
    QPointer<QTcpSocket> socket;
    bool producing = false; // a worker is making the next piece
    bool done = false;      // the last piece has been written, or the stream let go of
    std::atomic_bool cancelled{false};
    QTimer* watch = nullptr; // asks the stream whether it can still end in time
    // Kept so that the last piece can undo the three connections: the socket may go on to serve
    // further requests.
    QMetaObject::Connection drained;
    QMetaObject::Connection gone;
    QMetaObject::Connection cut;
};

HttpFront::HttpFront(Handler handler, qint64 maxBodySize, QObject* parent)
    : QObject(parent)
    , m_handler(std::move(handler))
    , m_maxBodySize(maxBodySize)
{
    // 32 bytes are eight whole quint32 values, so the range filled below ends exactly at the end
    // of the buffer.
    m_logKey.resize(32);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(m_logKey.data()),
                                         reinterpret_cast<quint32*>(m_logKey.data() + m_logKey.size()));
    m_server = new QHttpServer(this);
    // The "/" does not narrow anything, as AnyRequestRule accepts every path.
    m_server->route<AnyRequestRule>(
        QStringLiteral("/"), [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
            dispatch(request, std::move(responder));
        });
}

HttpFront::~HttpFront()
{
    // Streamed bodies stop, and their workers are gone before the queues go.
    for (const auto& streaming : m_streams)
        streaming->cancelled = true;
    // The pieces under way end, and so do the streams' workers.
    while (m_producers.load() > 0)
        QThread::msleep(5);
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
    m_tcp->setHeldLimits(m_maxHeld, m_heldIdleTimeoutMs);
    m_tcp->setBodyBudget(m_bodyBudget);
    m_tcp->setAccessGate(m_gate);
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
            [this](const QByteArray& method, const QByteArray& target, int status, qint64 ms) {
                logLine(method, pathForLog(target, m_logKey), status, ms);
            });
    if (!m_tcp->listen(address, port))
        return tl::unexpected(m_tcp->errorString());
    m_server->bind(m_tcp);
    return m_tcp->serverPort();
}

void HttpFront::stopAccepting()
{
    // Connections already open go on; before listen() there is nothing to close.
    if (m_tcp)
        m_tcp->close();
}

bool HttpFront::isIdle() const
{
    // Three stages are checked: replies still being made, replies made but queued (a streamed one
    // stays queued until its last piece), and bytes Qt has not yet passed to the system.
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
    // The keys are copied first, because a socket that dies during the loop removes itself from
    // m_queues. disconnectFromHost() still sends what is buffered.
    const QList<QTcpSocket*> sockets = m_queues.keys();
    for (QTcpSocket* socket : sockets)
        socket->disconnectFromHost();
}

void HttpFront::track(QTcpSocket* socket)
{
    // Called for every request, but the cleanup must be connected once per socket. It drops the
    // raw pointer used as key, so a later socket at the same address starts with a fresh queue.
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
        // A socket that is still closing will emit this itself now that its signals pass again;
        // one already closed did so while blocked, and the signal was lost.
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
        // While signals are blocked the socket reports neither progress nor its end, so its state
        // is polled every 20 ms.
        auto* timer = new QTimer(this);
        timer->setInterval(20);
        connect(timer, &QTimer::timeout, this, [this, socket] { throttle(socket); });
        timer->start();
        m_paused.insert(socket, timer);
        return;
    }
    // Resuming takes half the pausing limits, so a connection does not flip at the edge: paused at
    // 16 requests or 2 MiB unsent, it is read again at 7 requests or fewer with less than 1 MiB
    // unsent.
    const bool caughtUp =
        inFlight < maxInFlightPerConnection / 2 && socket->bytesToWrite() < maxUnsentPerConnection / 2;
    if (caughtUp && m_paused.contains(socket)) {
        m_paused.take(socket)->deleteLater();
        socket->blockSignals(false);
        socket->setReadBufferSize(0);
        // Bytes that arrived during the pause are not announced again by Qt. Without this a client
        // that waits for its answer before sending more would hang.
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
    // The header may hold a list in any case: "Keep-Alive, Close" counts as well.
    pending->closeAfter = request.value("connection").toLower().contains("close");
    pending->responder = std::make_unique<QHttpServerResponder>(std::move(responder));
    m_queues[socket].push_back(pending);
    ++m_inFlight;

    // Comes after the push so that this request counts: the sixteenth one in the queue pauses the
    // connection.
    throttle(socket);
    QFuture<HttpReply> reply =
        m_handler(HttpRequestData{pending->method, pending->path, request.body(),
                                  request.value("authorization"), request.remoteAddress()});
    // The client may leave before the reply is made. The continuation still lowers the count and
    // writes the log line, and skips only the sending. It runs on this object's thread, and it
    // alone lowers m_inFlight, so the handler must finish its future with a value.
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
    // If the second of two requests is answered first, nothing is written yet; once the first is
    // ready, both go out in this loop.
    while (!queue.empty() && queue.front()->ready && !queue.front()->streaming) {
        // A shared copy, since the entry is popped below while its responder and reply are still
        // in use.
        const std::shared_ptr<Pending> p = queue.front();
        if (socket->state() != QAbstractSocket::ConnectedState) {
            queue.pop_front();
            continue;
        }
        QHttpServerResponder& out = *p->responder;
        const HttpReply& r = p->reply;
        out.writeStatusLine(QHttpServerResponder::StatusCode(r.status));
        if (!r.contentType.isEmpty())
            out.writeHeader("Content-Type", r.contentType);
        for (const auto& [name, value] : r.headers)
            out.writeHeader(name, value);
        if (r.stream) {
            out.writeHeader("Transfer-Encoding", "chunked");
            socket->write("\r\n"); // the end of the headers, which writeBody would write
            startStream(socket, p);
            // The entry stays at the front while its body is sent, which holds back the replies
            // behind it; writePiece() pops it and calls flush() again.
            break;
        }
        queue.pop_front();
        // HTTP forbids Content-Length on 1xx and 204 replies; others need it so that the client
        // finds the end of the body on a kept connection.
        if (r.status != 204 && r.status >= 200)
            out.writeHeader("Content-Length", QByteArray::number(r.body.size()));
        out.writeBody(r.body);
        if (p->closeAfter) {
            // The client wanted no more after this reply, so later entries are dropped; the bytes
            // already written are still sent before the close.
            queue.clear();
            socket->disconnectFromHost();
            return;
        }
    }
    throttle(socket);
}

void HttpFront::startStream(QTcpSocket* socket, const std::shared_ptr<Pending>& pending)
{
    pending->streaming = true;
    auto streaming = std::make_shared<Streaming>();
    streaming->pending = pending;
    streaming->socket = socket;
    // Held here while it lasts: between pieces nothing else holds it.
    m_streams.push_back(streaming);
    // Weakly held: what the connection keeps must not outlive the socket it speaks on.
    const std::weak_ptr<Streaming> weak = streaming;
    streaming->drained = connect(socket, &QTcpSocket::bytesWritten, this, [this, weak] {
        if (const auto streaming = weak.lock())
            produce(streaming);
    });
    const auto cancel = [this, weak] {
        if (const auto streaming = weak.lock())
            endStream(streaming);
    };
    streaming->gone = connect(socket, &QObject::destroyed, this, cancel);
    streaming->cut = connect(socket, &QAbstractSocket::disconnected, this, cancel);
    streaming->watch = new QTimer(this);
    streaming->watch->setInterval(100);
    connect(streaming->watch, &QTimer::timeout, this, [this, weak] {
        const auto streaming = weak.lock();
        if (!streaming || streaming->producing || streaming->done)
            return;
        if (streaming->pending->reply.stream->expired()) {
            // It has said why; the client sees a cut reply rather than a short one.
            QPointer<QTcpSocket> socket = streaming->socket;
            endStream(streaming, false);
            if (socket)
                socket->abort();
        }
    });
    streaming->watch->start();
    produce(streaming);
}

void HttpFront::produce(const std::shared_ptr<Streaming>& streaming)
{
    if (streaming->producing || streaming->done || !streaming->socket ||
        streaming->socket->bytesToWrite() >= Streaming::unsentLimit)
        return;
    streaming->producing = true;
    ++m_producers;
    QThreadPool::globalInstance()->start([this, streaming] {
        ReplyStream& stream = *streaming->pending->reply.stream;
        QByteArray piece;
        bool more = false;
        bool failed = false;
        if (streaming->cancelled) {
            stream.abandon();
        } else {
            more = stream.next(piece);
            failed = !more && stream.failed();
        }
        QMetaObject::invokeMethod(
            this,
            [this, streaming, piece = std::move(piece), more, failed]() mutable {
                streaming->producing = false;
                if (streaming->done) {
                    // Let go of while this piece was being made.
                    if (more)
                        streaming->pending->reply.stream->abandon();
                    return;
                }
                writePiece(streaming, std::move(piece), !more, failed);
            },
            Qt::QueuedConnection);
        --m_producers;
    });
}

void HttpFront::endStream(const std::shared_ptr<Streaming>& streaming, bool abandon)
{
    if (streaming->done)
        return;
    streaming->done = true;
    streaming->cancelled = true;
    m_streams.erase(std::remove(m_streams.begin(), m_streams.end(), streaming), m_streams.end());
    disconnect(streaming->drained);
    disconnect(streaming->gone);
    disconnect(streaming->cut);
    if (streaming->watch) {
        streaming->watch->deleteLater();
        streaming->watch = nullptr;
    }
    // What the body holds is let go of at once, unless a worker is on it (it does so then).
    if (abandon && !streaming->producing)
        streaming->pending->reply.stream->abandon();
}

void HttpFront::writePiece(const std::shared_ptr<Streaming>& streaming, QByteArray piece, bool last,
                           bool failed)
{
    QTcpSocket* socket = streaming->socket;
    if (streaming->done)
        return;
    if (last)
        endStream(streaming, false);
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
        endStream(streaming);
        return;
    }
    if (!piece.isEmpty()) {
        socket->write(QByteArray::number(piece.size(), 16) + "\r\n");
        socket->write(piece);
        socket->write("\r\n");
    }
    if (!last) {
        produce(streaming);
        return;
    }
    if (failed) {
        // A 200 has gone out already: only a cut connection tells the client.
        socket->abort();
        return;
    }
    socket->write("0\r\n\r\n");
    auto it = m_queues.find(socket);
    if (it == m_queues.end() || it.value().empty() || it.value().front() != streaming->pending)
        return;
    it.value().pop_front();
    if (streaming->pending->closeAfter) {
        it.value().clear();
        socket->disconnectFromHost();
        return;
    }
    flush(socket);
}
