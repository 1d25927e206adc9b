#pragma once

#include "fakehttpserver.h"
#include "records/dbrecord.h"
#include "records/jsoncvdata.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <vector>

// Helpers shared by the records service tests.
namespace servicetesting {

constexpr int vectorSize = 16;

// The access token every ServiceProcess is started with unless a test says otherwise
// (raw requests written out by hand carry it as text).
inline constexpr char serviceToken[] = "records-test-token-0123456789";

// The vector the fake Ollama server gives a text: pseudo-random but fixed for the
// pair of model and text, of unit length.
std::vector<float> fakeEmbedding(const QString& model, const QString& text);

// Numbers as the semantic search writes them ("0.5", "2e-05"), comma-separated.
QString vectorText(const std::vector<float>& vector);

// The semantic search query text for a vector and a condition text (" cond AND cond"
// or empty).
QString semanticQuery(const std::vector<float>& vector, const QString& conditions = {});
// The structured search query text for a condition text.
QString structuredQuery(const QString& conditions = {});

DBRecord sampleRecord(const QString& email, const QString& gender, const QStringList& techSkills,
                      const QStringList& languages, const QString& profession = QStringLiteral("Diseñadora"));

// Whether the tests' memory bounds mean anything in this build: AddressSanitizer's
// allocator keeps hundreds of megabytes of freed blocks in quarantine.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool memoryIsMeasurable = false;
#else
constexpr bool memoryIsMeasurable = true;
#endif

// A figure of /proc/PID/status in KiB ("VmHWM", the peak resident memory, or "VmRSS",
// the resident memory now); pid 0 is this process. -1 when it cannot be read.
qint64 processMemoryKiB(qint64 pid, const char* field);

// A scriptable stand-in for the Ollama server's embedding call. While `down`, every
// request is cut off as if the server were not there.
class FakeOllama
{
public:
    FakeOllama();
    bool listen() { return m_server.listen(); }
    QString baseUrl() const { return m_server.baseUrl(); }
    FakeHttpServer& server() { return m_server; }

    void setDown(bool down) { m_down = down; }
    int embedRequests() const;
    // The number of texts each request carried, in the order they came.
    QList<int> inputsPerRequest() const;
    // The model named for each text sent, request after request.
    QStringList modelsAsked() const;

private:
    FakeHttpServer m_server;
    bool m_down = false;
};

// The real quenda-records program, on a free port, with its own database and, through
// its environment, the access token serviceToken.
class ServiceProcess
{
public:
    explicit ServiceProcess(QString databasePath);
    // The token of QUENDA_RECORDS_TOKEN at the next start; none when empty.
    void setEnvironmentToken(const QByteArray& token);
    ~ServiceProcess();

    // Starts it and waits for its "Listening on" line.
    bool start(const QStringList& extraArguments = {});
    QString baseUrl() const { return m_baseUrl; }
    QProcess& process() { return m_process; }
    // Everything it wrote on standard output so far, line by line.
    QStringList outputLines();
    // SIGTERM and wait; the exit code, or -1 when it did not exit normally.
    int terminate();
    void kill();

    static QString binary();

private:
    QString m_databasePath;
    QProcess m_process;
    QByteArray m_output;
    QString m_baseUrl;
};

// A blocking HTTP exchange with the service, for the calls APIRequest does not make
// (malformed bodies, other methods). Runs the event loop while it waits.
struct RawReply
{
    int status = 0;
    QByteArray body;
    QByteArray allow;
    QByteArray wwwAuthenticate;
    QString errorText; // the transport's, when there is no HTTP reply
    QJsonDocument json() const { return QJsonDocument::fromJson(body); }
};
// `authorization` is the whole header value; empty sends none.
RawReply rawRequest(const QString& baseUrl, const QByteArray& method, const QString& path,
                    const QByteArray& body = {},
                    const QByteArray& authorization = QByteArray("Bearer ") + serviceToken);

// Requests sent all at once, each on its own, answered in their order.
struct RawCall
{
    QByteArray method;
    QString path;
    QByteArray body;
};
QList<RawReply> rawRequestsAtOnce(const QString& baseUrl, const QList<RawCall>& calls,
                                  const QByteArray& authorization);

} // namespace servicetesting
