#pragma once

#include <QByteArray>
#include <QTcpServer>

// The listening socket of the HTTP server. It watches every connection's incoming
// bytes before the HTTP server reads them and answers a request whose body would pass
// the limit with 413 at once, then closes that connection.
class GuardedTcpServer : public QTcpServer
{
    Q_OBJECT
public:
    explicit GuardedTcpServer(qint64 maxBodySize, QObject* parent = nullptr);

Q_SIGNALS:
    void refused(const QByteArray& method, const QByteArray& target);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void refuse(QTcpSocket* socket, const QByteArray& method, const QByteArray& target);

    qint64 m_maxBodySize;
};
