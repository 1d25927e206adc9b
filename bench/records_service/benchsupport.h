// What the records service benchmarks share: the résumés they write, the service run
// as its own process, a fake Ollama server, the HTTP clients and the timing.
#pragma once

#include "storage/recorddatabase.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <random>
#include <vector>

namespace bench {

constexpr int dimensions = 768;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start);
double median(std::vector<double> v);
double percentile(std::vector<double> v, double p);

std::vector<float> randomUnitVector(std::mt19937& rng);
QString vectorText(const std::vector<float>& v);
// The text the desktop sends, with the conditions of the structured criteria (each
// behind a space) when there are some.
QString semanticQuery(const std::vector<float>& v, const QString& conditions = {});

// Conditions as the desktop writes them that match a known share of the résumés
// `resume` makes (see rareSkills).
struct Conditions
{
    const char* share;
    QString text;
};
const QList<Conditions>& conditionCases();

// The real résumés of about 100-300 KB among the fixtures, sent with the inserts.
const QList<QByteArray>& fixturePdfs();
// The same in base64, made once, as they go in the JSON of an insert.
const QList<QByteArray>& fixturePdfsBase64();
// One résumé in ten knows Rust, one in a hundred Haskell, one in a thousand COBOL (all
// of them women's: every tenth résumé is a woman's), so that a search's conditions can
// match 0.1%, 1% or 10% of the table, or nothing with a man's gender.
QStringList rareSkills(int i, QStringList common);
// A résumé of the usual size: a summary of a paragraph, a letter of a page.
DBRecord resume(const QString& email, int i);

// The résumés of a table of `count` with their vectors, in batches of 5,000: the same
// rows on every run and whichever database they go to. The vectors are also kept in
// `all` when given.
bool generateRows(int count, const std::function<bool(const QList<RecordDatabase::BulkRow>&)>& each,
                  std::vector<float>* all = nullptr);
// Written straight into the database; the vectors are kept for the floor.
bool fill(const QString& path, int count, std::vector<float>* all);
// The database file and its log, if they are there.
bool removeDatabase(const QString& path);
// Rows that earlier runs inserted and the service had not embedded yet get the fake
// server's vector, so that no run starts with a backlog of embeddings that its floor,
// on a fresh table, does not have.
bool embedPending(const QString& path);
// Until the service has embedded every résumé: its worker goes on after the inserts
// have been answered, and its writes would fall into the next figure, the other table's.
bool waitForEmbeddings(const QString& path);

// An Ollama server that answers every /api/embed at once with one fixed unit vector.
class FakeEmbedder : public QTcpServer
{
public:
    FakeEmbedder()
    {
        QJsonArray vector;
        for (int i = 0; i < dimensions; ++i)
            vector.append(i == 0 ? 1.0 : 0.0);
        // Shaped as Ollama's own replies are (see the fixtures): without "model" the
        // service would turn every one down.
        const QByteArray body =
            QJsonDocument(QJsonObject{{QStringLiteral("model"), QStringLiteral("bench-model")},
                                      {QStringLiteral("embeddings"), QJsonArray{vector}},
                                      {QStringLiteral("total_duration"), 14143917},
                                      {QStringLiteral("load_duration"), 1019500},
                                      {QStringLiteral("prompt_eval_count"), 8}})
                .toJson(QJsonDocument::Compact);
        m_reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                  QByteArray::number(body.size()) + "\r\n\r\n" + body;
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = nextPendingConnection()) {
                auto* buffer = new QByteArray;
                connect(s, &QTcpSocket::disconnected, s, [s, buffer] {
                    delete buffer;
                    s->deleteLater();
                });
                connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
                    buffer->append(s->readAll());
                    for (;;) {
                        const qsizetype end = buffer->indexOf("\r\n\r\n");
                        if (end < 0)
                            return;
                        qsizetype length = 0;
                        for (const QByteArray& line : buffer->left(end).split('\n')) {
                            if (line.toLower().startsWith("content-length:"))
                                length = line.mid(15).trimmed().toLongLong();
                        }
                        if (buffer->size() < end + 4 + length)
                            return;
                        buffer->remove(0, end + 4 + length);
                        s->write(m_reply);
                    }
                });
            }
        });
        listen(QHostAddress::LocalHost, 0);
    }

private:
    QByteArray m_reply;
};

// The records service as its own process.
class Service
{
public:
    bool start(const QString& db, const QString& ollama)
    {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/quenda-records"),
                        {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--db"),
                         db, QStringLiteral("--ollama-url"), ollama, QStringLiteral("--embedding-model"),
                         QStringLiteral("bench-model"), QStringLiteral("--exit-on-stdin-eof")});
        while (m_url.isEmpty() && m_process.waitForReadyRead(600000)) {
            while (m_process.canReadLine()) {
                const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
                if (line.startsWith(QLatin1String("Listening on ")))
                    m_url = line.mid(13);
            }
        }
        // Its request lines are drained, not kept.
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process, [this] {
            if (m_process.readAllStandardOutput().contains("Every stored vector is in memory"))
                m_vectorsInMemory = true;
        });
        return !m_url.isEmpty();
    }
    // A large table's vectors are read after the service starts listening.
    bool waitForVectors()
    {
        const auto start = Clock::now();
        while (!m_vectorsInMemory && msSince(start) < 600000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        return m_vectorsInMemory;
    }
    ~Service()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(30000))
            m_process.kill();
    }
    const QString& url() const { return m_url; }
    qint64 pid() const { return m_process.processId(); }

private:
    QProcess m_process;
    QString m_url;
    bool m_vectorsInMemory = false;
};

struct Call
{
    int status = 0;
    QByteArray body;
};

// `clients` clients, each on a thread and a connection of its own, inserting new résumés
// one after the other until `total` are stored (or, with no total, until stop()). The
// clients run apart from the event loop that serves the fake Ollama server, so that
// neither one's work holds up the other and the figure is the service's own.
class Inserter
{
public:
    Inserter(QString url, int clients, const QString& prefix, int total = -1)
        : m_url(std::move(url))
        // New résumés in every run: an e-mail that an earlier run kept in the table would
        // make the insert a replacement, which is other work.
        , m_prefix(prefix + QLatin1Char('.') + QString::number(QDateTime::currentMSecsSinceEpoch(), 36))
        , m_total(total)
    {
        m_start = Clock::now();
        for (int c = 0; c < clients; ++c) {
            m_threads.emplace_back(QThread::create([this] { run(); }));
            m_threads.back()->start();
        }
    }
    ~Inserter() { wait(); }
    void stop() { m_stopping = true; }
    // Inserts a second from the start to the last answer.
    double wait()
    {
        // The main thread's loop keeps turning meanwhile: it drains the services' output.
        for (const auto& t : m_threads)
            while (!t->wait(QDeadlineTimer(5)))
                QCoreApplication::processEvents();
        m_threads.clear();
        if (m_failures)
            std::fprintf(stderr, "  %d inserts failed\n", m_failures.load());
        return double(m_done.load()) / std::max(m_seconds, 1e-9);
    }

private:
    void run()
    {
        QEventLoop loop;
        QNetworkAccessManager network;
        std::function<void()> send = [&] {
            const int i = m_next++;
            if (m_stopping || (m_total >= 0 && i >= m_total)) {
                loop.quit();
                return;
            }
            QNetworkRequest request{QUrl(m_url + QStringLiteral("/curriculums"))};
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
            // The PDF's base64 made once: the clients stand for machines of their own, and
            // their work on this one would be taken from the service's.
            QByteArray body = resume(QStringLiteral("%1.%2@bench.es").arg(m_prefix).arg(i), i).toJsonBytes();
            if (!fixturePdfsBase64().isEmpty()) {
                body.chop(1);
                body += ",\"file\":\"" + fixturePdfsBase64()[i % fixturePdfsBase64().size()] + "\"}";
            }
            QNetworkReply* reply = network.post(request, body);
            QObject::connect(reply, &QNetworkReply::finished, &loop, [&, reply] {
                if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 201)
                    ++m_done;
                else
                    ++m_failures;
                reply->deleteLater();
                const double seconds = msSince(m_start) / 1000;
                std::lock_guard lock(m_mutex);
                m_seconds = std::max(m_seconds, seconds);
                QMetaObject::invokeMethod(&loop, send, Qt::QueuedConnection);
            });
        };
        send();
        loop.exec();
    }

    QString m_url;
    QString m_prefix;
    int m_total;
    Clock::time_point m_start;
    std::vector<std::unique_ptr<QThread>> m_threads;
    std::atomic_int m_next{0};
    std::atomic_int m_done{0};
    std::atomic_int m_failures{0};
    std::atomic_bool m_stopping{false};
    std::mutex m_mutex;
    double m_seconds = 0;
};

struct Searched
{
    int status = 0;
    qint64 bytes = 0;
    qint64 anonGrowthKiB = 0; // the service's anonymous resident memory, its peak less its start
    qint64 rssGrowthKiB = 0;  // the same for all its resident memory, mapped file pages included
    QByteArray start;         // the first bytes of the reply
};

// Sends and waits on the event loop (the fake Ollama server runs on it too).
Call call(QNetworkAccessManager& network, const QString& url, const QByteArray& method,
          const QByteArray& body = {});
double insertRate(const QString& url, int clients, int total, const QString& prefix);

// Reads a reply until the service closes the connection, counting its bytes and keeping
// the first ones in `start`; `each` runs between reads.
qint64 readToEnd(QTcpSocket& socket, QByteArray* start, const std::function<void()>& each);
// A figure of /proc/PID/status in KiB ("RssAnon", "VmRSS"); -1 when it cannot be read.
qint64 statusKiB(qint64 pid, const char* field);
// The structured search that matches about 30% of the résumés `resume` makes.
extern const QString structuredSql;
// POST /curriculums/search by a client that only counts the bytes, sampling the
// service's memory as they come.
Searched rawSearch(const QString& base, qint64 pid, const QString& sql);

// The fake Ollama server on a thread of its own, so that it answers whatever the main
// thread does.
class EmbedderThread
{
public:
    EmbedderThread();
    ~EmbedderThread();
    QString url() const;

private:
    QThread m_thread;
    QObject m_context;
    std::unique_ptr<FakeEmbedder> m_embedder;
};

} // namespace bench
