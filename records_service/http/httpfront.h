#pragma once

#include "httpreply.h"

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <QByteArray>
#include <QElapsedTimer>
#include <QFuture>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QSslConfiguration>
#include <tl/expected.hpp>

class AccessGate;
class GuardedTcpServer;
class QHttpServer;
class QHttpServerRequest;
class QHttpServerResponder;
class QTcpSocket;
class QTimer;

struct HttpRequestData
{
    QByteArray method;
    QByteArray path; // percent-encoding kept, no query
    QByteArray body;
    QByteArray authorization; // the header's value, never logged
    QHostAddress peer;
};

// The HTTP side of the service: hands every request to one handler, which answers
// with a future so that the work runs off the event loop, and writes the replies of
// one connection in the order of its requests. A connection with too many requests in
// flight or too many reply bytes its client has not taken is not read until it catches
// up. Writes one console line per request, with no e-mail address in it.
class HttpFront : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<QFuture<HttpReply>(const HttpRequestData&)>;
    static constexpr std::size_t maxInFlightPerConnection = 16;
    static constexpr qint64 maxUnsentPerConnection = 2 * 1024 * 1024;

    HttpFront(Handler handler, qint64 maxBodySize, QObject* parent = nullptr);
    ~HttpFront() override;

    // To be set before listen(); see GuardedTcpServer.
    void setConnectionLimits(int maxConnections, int idleTimeoutMs);
    void setHeldLimits(int maxHeld, int idleTimeoutMs)
    {
        m_maxHeld = maxHeld;
        m_heldIdleTimeoutMs = idleTimeoutMs;
    }
    void setBodyBudget(qint64 bytes) { m_bodyBudget = bytes; }
    // Checks every request's token at its head; not owned.
    void setAccessGate(AccessGate* gate) { m_gate = gate; }
    // With `tls`, every connection is HTTPS.
    tl::expected<quint16, QString> listen(const QHostAddress& address, quint16 port,
                                          const std::optional<QSslConfiguration>& tls = std::nullopt);
    void stopAccepting();
    // Nothing in flight and every reply written out.
    bool isIdle() const;
    void closeConnections();

private:
    struct Pending;
    struct Streaming;
    void startStream(QTcpSocket* socket, const std::shared_ptr<Pending>& pending);
    void produce(const std::shared_ptr<Streaming>& streaming);
    // The stream is let go of (abandoned unless `abandon` is false: it ended by itself).
    void endStream(const std::shared_ptr<Streaming>& streaming, bool abandon = true);
    void writePiece(const std::shared_ptr<Streaming>& streaming, QByteArray piece, bool last, bool failed);
    void dispatch(const QHttpServerRequest& request, QHttpServerResponder&& responder);
    void flush(QTcpSocket* socket);
    void track(QTcpSocket* socket);
    // Stops reading a connection whose client does not read its replies, and reads it
    // again once it catches up.
    void throttle(QTcpSocket* socket);

    Handler m_handler;
    qint64 m_maxBodySize;
    QHttpServer* m_server = nullptr;
    GuardedTcpServer* m_tcp = nullptr;
    int m_inFlight = 0;
    std::atomic_int m_producers{0}; // streamed bodies being made on worker threads
    std::vector<std::shared_ptr<Streaming>> m_streams;
    QByteArray m_logKey; // for the e-mails in logged paths; one per run
    int m_maxConnections = 512;
    int m_idleTimeoutMs = 60'000;
    int m_maxHeld = 128;
    int m_heldIdleTimeoutMs = 5'000;
    qint64 m_bodyBudget = 256 * 1024 * 1024;
    AccessGate* m_gate = nullptr;
    QHash<QTcpSocket*, std::deque<std::shared_ptr<Pending>>> m_queues;
    QHash<QTcpSocket*, QTimer*> m_paused;
};
