#pragma once

#include <functional>
#include <optional>
#include <QByteArray>
#include <QSslConfiguration>
#include <QString>
#include <QTcpServer>

class QTcpSocket;

// The listening socket of the HTTP server. It watches every connection's incoming
// bytes before the HTTP server reads them and answers a request whose body would pass
// the limit with 413 at once, and one whose framing it cannot follow with 400, then
// closes that connection. It also keeps the connections few and alive: past the
// maximum a new one is answered 503 and closed, and one on which nothing moves (no byte
// in, no byte out, no reply being made) for the idle time is closed, whether it waits
// between requests or stalls inside one. With a TLS configuration every connection is
// a TLS one, handed to the HTTP server once its handshake is done; one that does not
// finish it in time is dropped.
class GuardedTcpServer : public QTcpServer
{
    Q_OBJECT
public:
    static constexpr int handshakeTimeoutMs = 10'000;

    explicit GuardedTcpServer(qint64 maxBodySize, QObject* parent = nullptr);
    void setTls(const QSslConfiguration& configuration) { m_tls = configuration; }

    void setMaxConnections(int count) { m_maxConnections = count; }
    void setIdleTimeout(int milliseconds) { m_idleTimeoutMs = milliseconds; }
    // Asked before an idle connection is closed: true while a reply is being made for it.
    void setBusyCheck(std::function<bool(QTcpSocket*)> busy) { m_busy = std::move(busy); }
    int openConnections() const { return m_open; }

Q_SIGNALS:
    void refused(const QByteArray& method, const QByteArray& target, int status);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void refuse(QTcpSocket* socket, const QByteArray& method, const QByteArray& target, int status,
                const QString& message);

    void encryptThenAdd(QTcpSocket* socket);

    qint64 m_maxBodySize;
    std::optional<QSslConfiguration> m_tls;
    int m_maxConnections = 512;
    int m_idleTimeoutMs = 60'000;
    std::function<bool(QTcpSocket*)> m_busy;
    int m_open = 0;
};
