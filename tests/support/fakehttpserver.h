#pragma once

#include <functional>
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QUrl>

class QTcpSocket;

struct FakeRequest
{
    QByteArray method;
    QByteArray target;                    // path and query as sent, percent-encoding kept
    QByteArray path;                      // target without the query
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

struct FakeReply
{
    enum class Mode
    {
        normal,        // a well-formed HTTP/1.1 reply
        raw,           // `raw` is written as it is, then the connection closes
        cutConnection, // the connection closes without a byte of reply
        neverAnswer,   // the connection stays open and silent
        endless,       // status 200, then `body` and `raw` over and over, chunked, never ending
    };

    Mode mode = Mode::normal;
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QByteArray raw;
    int delayMs = 0;
    // Normal mode with cuts: the body goes chunked, as the records service streams a
    // long list, one chunk per piece, `pieceDelayMs` apart.
    QList<qsizetype> cuts;
    int pieceDelayMs = 0;
    bool closeBeforeLastPiece = false; // the reply is cut off instead of ending

    static FakeReply json(int status, const QByteArray& body);
    static FakeReply text(int status, const QByteArray& body);
    static FakeReply empty(int status);
    static FakeReply rawBytes(const QByteArray& bytes);
    static FakeReply cut();
    static FakeReply hang();
    // A service that never stops sending: `head` once, then `repeated` without end, as
    // fast as the client takes it, until the client goes.
    static FakeReply endless(const QByteArray& head, const QByteArray& repeated);
    FakeReply& after(int ms);
    // The body cut at these byte offsets (in ascending order) and sent piece by piece.
    FakeReply& inPieces(QList<qsizetype> offsets, int delayMs = 20);
    FakeReply& cutBeforeLastPiece();
};

// An HTTP server on 127.0.0.1, port chosen by the system, answering from a script:
// replies queued for a method and path are used first, in order; then the route's
// handler; then the fallback (404 by default). Every request is recorded.
class FakeHttpServer : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<FakeReply(const FakeRequest&)>;

    explicit FakeHttpServer(QObject* parent = nullptr);
    ~FakeHttpServer() override;

    bool listen();
    quint16 port() const;
    QUrl url() const;        // http://127.0.0.1:PORT
    QString baseUrl() const; // the same as text, no trailing slash

    void route(const QByteArray& method, const QByteArray& path, Handler handler);
    void route(const QByteArray& method, const QByteArray& path, const FakeReply& reply);
    void enqueue(const QByteArray& method, const QByteArray& path, const FakeReply& reply);
    void setFallback(Handler handler);

    const QList<FakeRequest>& requests() const { return m_requests; }
    QList<FakeRequest> requestsTo(const QByteArray& method, const QByteArray& path) const;
    void clearRequests() { m_requests.clear(); }

Q_SIGNALS:
    void requestReceived(const FakeRequest& request);

private:
    struct Connection;
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const FakeRequest& request);
    static void send(QTcpSocket* socket, const FakeReply& reply);
    static void sendPieces(QTcpSocket* socket, const FakeReply& reply, qsizetype piece);
    static void sendEndless(QTcpSocket* socket, const FakeReply& reply);

    QTcpServer m_server;
    QMap<QByteArray, Handler> m_routes;
    QMap<QByteArray, QList<FakeReply>> m_queues;
    Handler m_fallback;
    QList<FakeRequest> m_requests;
    QMap<QTcpSocket*, QByteArray> m_buffers;
};
