#pragma once

#include <optional>
#include <QByteArray>
#include <QSslConfiguration>
#include <QString>
#include <QTcpServer>

// The listening socket of the HTTP server. It watches every connection's incoming
// bytes before the HTTP server reads them and answers a request whose body would pass
// the limit with 413 at once, and one whose framing it cannot follow with 400, then
// closes that connection. With a TLS configuration every connection is a TLS one,
// handed to the HTTP server once its handshake is done; one that does not finish it
// in time is dropped.
class GuardedTcpServer : public QTcpServer
{
    Q_OBJECT
public:
    static constexpr int handshakeTimeoutMs = 10'000;

    explicit GuardedTcpServer(qint64 maxBodySize, QObject* parent = nullptr);
    void setTls(const QSslConfiguration& configuration) { m_tls = configuration; }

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
};
