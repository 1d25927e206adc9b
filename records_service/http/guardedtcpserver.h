#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <QByteArray>
#include <QList>
#include <QSslConfiguration>
#include <QString>
#include <QTcpServer>

class AccessGate;
class QTcpSocket;
struct HttpReply;

// The listening socket of the HTTP server. It watches every connection's incoming
// bytes before the HTTP server reads them and answers a request whose body would pass
// the limit with 413 at once, and one whose framing it cannot follow with 400, then
// closes that connection.
//
// The token is checked on each request's head, before any of its body is read: a
// refused request is answered 401 and its connection closed. A connection is handed to
// the HTTP server only once a head on it has shown a valid token (or the door is open);
// until then it is held here, with a small read buffer, a share of the connection slots
// of its own and a short idle time, and its first head waits out the delay its address
// has earned by refusals before it is checked. When the share is full, or every slot is,
// the longest held of these connections that has not sent a whole head makes room for a
// new one (a waiting head only when there is none), so that token holders always get in
// however many others only connect. An address has at most a few heads waiting; its
// further ones are answered 503 with a Retry-After rather than queue up or push others
// out.
//
// Past the maximum a new connection is answered 503 and closed (on a TLS port it is
// closed with nothing written). One on which nothing moves (no byte in, no byte out, no
// reply being made) for the idle time is closed, whether it waits between requests or
// stalls inside one. The bodies still arriving on every connection together are bounded:
// a request whose body would pass that budget is answered 503. With a TLS configuration
// every connection is a TLS one; one that does not finish its handshake in time is
// dropped.
class GuardedTcpServer : public QTcpServer
{
    Q_OBJECT
public:
    static constexpr int handshakeTimeoutMs = 10'000;
    static constexpr qint64 maxHeldHead = 64 * 1024;
    // As many connections as a client of ours opens to one host (QNetworkAccessManager).
    static constexpr int maxWaitingPerAddress = 6;

    explicit GuardedTcpServer(qint64 maxBodySize, QObject* parent = nullptr);
    ~GuardedTcpServer() override;
    void setTls(const QSslConfiguration& configuration) { m_tls = configuration; }
    // Not owned; none: every request is let in.
    void setAccessGate(AccessGate* gate) { m_gate = gate; }

    void setMaxConnections(int count) { m_maxConnections = count; }
    void setIdleTimeout(int milliseconds) { m_idleTimeoutMs = milliseconds; }
    // For the connections that have not shown a token yet.
    void setHeldLimits(int maxHeld, int idleTimeoutMs)
    {
        m_maxHeld = maxHeld;
        m_heldIdleTimeoutMs = idleTimeoutMs;
    }
    void setBodyBudget(qint64 bytes) { m_bodyBudget = bytes; }
    // Asked before an idle connection is closed: true while a reply is being made for it.
    void setBusyCheck(std::function<bool(QTcpSocket*)> busy) { m_busy = std::move(busy); }
    int openConnections() const { return m_open; }
    int heldConnections() const { return int(m_held.size()); }

Q_SIGNALS:
    void refused(const QByteArray& method, const QByteArray& target, int status, qint64 ms);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    struct Connection;
    void read(const std::shared_ptr<Connection>& c);
    // Feeds the guard; false once the connection is refused or waits at the door.
    bool follow(const std::shared_ptr<Connection>& c, QByteArrayView bytes);
    void followHeld(const std::shared_ptr<Connection>& c, const QByteArray& buffered);
    bool atHead(const std::shared_ptr<Connection>& c);
    void waitAtTheDoor(const std::shared_ptr<Connection>& c, std::chrono::milliseconds wait);
    bool check(const std::shared_ptr<Connection>& c);
    void handOver(const std::shared_ptr<Connection>& c);
    void release(Connection& c);
    void makeRoom();
    void refuse(QTcpSocket* socket, const QByteArray& method, const QByteArray& target, int status,
                const QString& message, qint64 ms = 0);
    void refuse(QTcpSocket* socket, const QByteArray& method, const QByteArray& target,
                const HttpReply& reply, qint64 ms);

    void encryptThenWatch(QTcpSocket* socket);

    qint64 m_maxBodySize;
    std::optional<QSslConfiguration> m_tls;
    AccessGate* m_gate = nullptr;
    int m_maxConnections = 512;
    int m_idleTimeoutMs = 60'000;
    int m_maxHeld = 128;
    int m_heldIdleTimeoutMs = 5'000;
    qint64 m_bodyBudget = 256 * 1024 * 1024;
    qint64 m_bodyBytes = 0; // reserved by the bodies still arriving
    std::function<bool(QTcpSocket*)> m_busy;
    int m_open = 0;
    QList<std::shared_ptr<Connection>> m_held; // oldest first
};
