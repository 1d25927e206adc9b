#pragma once

#include "httpreply.h"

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

class GuardedTcpServer;
class QHttpServer;
class QHttpServerRequest;
class QHttpServerResponder;
class QTcpSocket;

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
// one connection in the order of its requests. Writes one console line per request,
// with no e-mail address in it.
class HttpFront : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<QFuture<HttpReply>(const HttpRequestData&)>;

    HttpFront(Handler handler, qint64 maxBodySize, QObject* parent = nullptr);
    ~HttpFront() override;

    // With `tls`, every connection is HTTPS.
    tl::expected<quint16, QString> listen(const QHostAddress& address, quint16 port,
                                          const std::optional<QSslConfiguration>& tls = std::nullopt);
    void stopAccepting();
    // Nothing in flight and every reply written out.
    bool isIdle() const;
    void closeConnections();

private:
    struct Pending;
    void dispatch(const QHttpServerRequest& request, QHttpServerResponder&& responder);
    void flush(QTcpSocket* socket);
    void track(QTcpSocket* socket);

    Handler m_handler;
    qint64 m_maxBodySize;
    QHttpServer* m_server = nullptr;
    GuardedTcpServer* m_tcp = nullptr;
    int m_inFlight = 0;
    QByteArray m_logKey; // for the e-mails in logged paths; one per run
    QHash<QTcpSocket*, std::deque<std::shared_ptr<Pending>>> m_queues;
};
