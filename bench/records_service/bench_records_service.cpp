// The records service at scale, as a separate process over HTTP, on tables written
// straight into its database. Every figure is printed beside its floor measured in the
// same run, as a ratio; every figure is a median of interleaved rounds.
//
//   inserts      POST /curriculums, one client and eight, with the embedding worker
//                running against a fake Ollama server; floor: the same on a table of 1,000
//   semantic     the semantic search's text (top 5 of 768-float vectors); floor: the
//                best scan of one contiguous float32 array on every processor (AVX-512 or
//                AVX2 FMA, -O3 -march=native), small chunks handed out as the threads come
//                free, with the top-5 selection, then the five rows' columns read by
//                SQLite on five connections at once; with conditions that match 0%, 0.1%,
//                1%, 10% and 100% of the résumés, the floor evaluates them by SQLite alone,
//                then scans the matching vectors only. The database file's pages are
//                dropped from the system's cache first (see dropCachedPages), and the
//                floor and the service look for other rows in each round
//   under writes search p99 while eight clients insert résumés with real PDFs (the
//                fixtures of 100-300 KB); floor: its p99 alone
//   list         GET /curriculums; floor: a SQLite scan of the same columns
//   structured   a structured search matching 30% of the table (a skill), its reply
//                streamed, with the service's memory growth while it runs; floor: a
//                SQLite scan of the same rows and columns
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-bench --target bench_records_service quenda-records
//   build-bench/bin/bench_records_service [--sizes 10000,100000,1000000] [--rounds 5] [--dir DIR]
//                                         [--parts semantic,inserts,writes,list,structured]
//                                         [--grow N]
//                                         [--shares "no conditions,0%,0.1%,1%,10%,100%"]
//
// 1,000,000 résumés take about 3 GB of vectors in the service and as much for the floor.
#include "records/jsoncvdata.h"
#include "search/searchfunctions.h"
#include "search/searchsqltranslator.h"
#include "storage/recorddatabase.h"
#include "storage/vectorblob.h"

#include <algorithm>
#include <arpa/inet.h>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <immintrin.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QtConcurrent>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <random>
#include <sqlite3.h>
#include <string_view>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int dimensions = 768;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    if (v.empty())
        return 0;
    return v[std::min(v.size() - 1, std::size_t(std::ceil(p * double(v.size()))) - 1)];
}

std::vector<float> randomUnitVector(std::mt19937& rng)
{
    std::normal_distribution<float> normal;
    std::vector<float> v(dimensions);
    for (float& x : v)
        x = normal(rng);
    vectorblob::normalize(v);
    return v;
}

QString vectorText(const std::vector<float>& v)
{
    QString out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        char buffer[32];
        const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, double(v[i]));
        if (i)
            out += QLatin1Char(',');
        out += QString::fromLatin1(buffer, end - buffer);
    }
    return out;
}

// The text the desktop sends, with the conditions of the structured criteria (each
// behind a space) when there are some.
QString semanticQuery(const std::vector<float>& v, const QString& conditions = {})
{
    return QStringLiteral("select name,profession,email,summarizedText,invitationMail,jsonCVData,GREATEST(0, "
                          "LEAST(100, (dot_product(vector, JSON_ARRAY_PACK('[") +
           vectorText(v) + QStringLiteral("]')) + 1) * 50)) AS score from curriculums") +
           (conditions.isEmpty() ? QString() : QStringLiteral(" where") + conditions) +
           QStringLiteral(" ORDER BY score DESC LIMIT 5");
}

// Conditions as the desktop writes them that match a known share of the résumés
// `resume` makes (see rareSkills).
struct Conditions
{
    const char* share;
    QString text;
};
const QList<Conditions>& conditionCases()
{
    static const QList<Conditions> cases = {
        {"0%", QStringLiteral(" jsonCVData::gender = '\"Masculino\"' AND "
                              "JSON_ARRAY_CONTAINS_STRING(jsonCVData::techSkills,'COBOL')")},
        {"0.1%", QStringLiteral(" jsonCVData::gender = '\"Femenino\"' AND "
                                "JSON_ARRAY_CONTAINS_STRING(jsonCVData::techSkills,'COBOL')")},
        {"1%", QStringLiteral(" jsonCVData::gender = '\"Femenino\"' AND "
                              "JSON_ARRAY_CONTAINS_STRING(jsonCVData::techSkills,'Haskell')")},
        {"10%", QStringLiteral(" jsonCVData::gender = '\"Femenino\"' AND "
                               "JSON_ARRAY_CONTAINS_STRING(jsonCVData::techSkills,'Rust')")},
        {"100%", QStringLiteral(" JSON_ARRAY_CONTAINS_STRING(jsonCVData::languages,'Español')")},
    };
    return cases;
}

// The real résumés of about 100-300 KB among the fixtures, sent with the inserts.
const QList<QByteArray>& fixturePdfs()
{
    static const QList<QByteArray> pdfs = [] {
        QList<QByteArray> out;
        const QDir dir(QStringLiteral(QUENDA_FIXTURES_DIR "/resumes"));
        for (const QFileInfo& file : dir.entryInfoList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name)) {
            if (file.size() < 100000 || file.size() > 300000)
                continue;
            QFile f(file.filePath());
            if (f.open(QIODevice::ReadOnly))
                out.append(f.readAll());
        }
        return out;
    }();
    return pdfs;
}

const QList<QByteArray>& fixturePdfsBase64()
{
    static const QList<QByteArray> encoded = [] {
        QList<QByteArray> out;
        for (const QByteArray& pdf : fixturePdfs())
            out.append(pdf.toBase64());
        return out;
    }();
    return encoded;
}

// One résumé in ten knows Rust, one in a hundred Haskell, one in a thousand COBOL (all
// of them women's: every tenth résumé is a woman's), so that a search's conditions can
// match 0.1%, 1% or 10% of the table, or nothing with a man's gender.
QStringList rareSkills(int i, QStringList common)
{
    if (i % 10 == 0)
        common.append(QStringLiteral("Rust"));
    if (i % 100 == 0)
        common.append(QStringLiteral("Haskell"));
    if (i % 1000 == 0)
        common.append(QStringLiteral("COBOL"));
    return common;
}

// A résumé of the usual size: a summary of a paragraph, a letter of a page.
DBRecord resume(const QString& email, int i)
{
    static const QStringList skills = {QStringLiteral("Photoshop"), QStringLiteral("Figma"),
                                       QStringLiteral("C++"),       QStringLiteral("Qt"),
                                       QStringLiteral("SQL"),       QStringLiteral("Excel")};
    const JSONCVData cv{
        i % 2 ? QStringLiteral("Masculino") : QStringLiteral("Femenino"),
        {QStringLiteral("Trabajo en equipo"), QStringLiteral("Comunicación")},
        rareSkills(i, {skills[i % skills.size()], skills[(i / 7) % skills.size()]}),
        {QStringLiteral("Español"), i % 3 ? QStringLiteral("Inglés") : QStringLiteral("Francés")}};
    return DBRecord{
        QStringLiteral("Candidata Número %1").arg(i),
        QStringLiteral("Diseñadora gráfica"),
        email,
        QStringLiteral("Profesional con experiencia en diseño editorial y digital. ").repeated(15),
        QStringLiteral("Estimada candidata: le agradecemos su interés y le invitamos a una entrevista. ")
            .repeated(20),
        cv.description(),
        std::nullopt};
}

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

// Sends and waits on the event loop (the fake Ollama server runs on it too).
Call call(QNetworkAccessManager& network, const QString& url, const QByteArray& method,
          const QByteArray& body = {})
{
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply* reply = network.sendCustomRequest(request, method, body);
    while (!reply->isFinished())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    Call out{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    delete reply;
    return out;
}

// The client of the timed searches: one kept-alive connection, blocking writes and
// reads, so that the time is the service's (QNetworkAccessManager adds threads and
// turns of the event loop of its own). The event loop turns after every answer: it
// drains the service's console.
class SearchClient
{
public:
    explicit SearchClient(const QString& base)
    {
        const QUrl url(base);
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(url.port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
        const int one = 1;
        if (m_fd >= 0)
            ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~SearchClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SearchClient(const SearchClient&) = delete;
    SearchClient& operator=(const SearchClient&) = delete;

    Call search(const QByteArray& body)
    {
        Call out;
        const QByteArray request = "POST /curriculums/search HTTP/1.1\r\nHost: bench\r\nContent-Type: "
                                   "application/json\r\nContent-Length: " +
                                   QByteArray::number(body.size()) + "\r\n\r\n" + body;
        for (qsizetype sent = 0; m_fd >= 0 && sent < request.size();) {
            const ssize_t n = ::send(m_fd, request.constData() + sent, std::size_t(request.size() - sent), 0);
            if (n <= 0)
                return out;
            sent += n;
        }
        qsizetype headEnd = -1;
        qsizetype length = -1;
        char buffer[1 << 16];
        while (m_fd >= 0) {
            if (headEnd < 0 && (headEnd = m_in.indexOf("\r\n\r\n")) >= 0) {
                for (const QByteArray& line : m_in.left(headEnd).split('\n')) {
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
                }
                if (m_in.startsWith("HTTP/1.1 "))
                    out.status = m_in.mid(9, 3).toInt();
                if (length < 0)
                    return out; // a streamed answer: not one of these searches'
            }
            if (headEnd >= 0 && m_in.size() >= headEnd + 4 + length) {
                out.body = m_in.mid(headEnd + 4, length);
                m_in.remove(0, headEnd + 4 + length);
                break;
            }
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return Call{};
            m_in.append(buffer, qsizetype(n));
        }
        QCoreApplication::processEvents();
        return out;
    }

private:
    int m_fd = -1;
    QByteArray m_in;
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

double insertRate(const QString& url, int clients, int total, const QString& prefix)
{
    return Inserter(url, clients, prefix, total).wait();
}

// The floor of the semantic search: one contiguous array, every processor, the best
// kernel this machine has, then the best five of the partial winners.
struct Top
{
    float score;
    int index;
};

#if defined(__AVX512F__)
inline float floorDot(const float* a, const float* b)
{
    __m512 s0 = _mm512_setzero_ps(), s1 = _mm512_setzero_ps(), s2 = _mm512_setzero_ps(),
           s3 = _mm512_setzero_ps();
    for (int i = 0; i < dimensions; i += 64) {
        s0 = _mm512_fmadd_ps(_mm512_loadu_ps(a + i), _mm512_loadu_ps(b + i), s0);
        s1 = _mm512_fmadd_ps(_mm512_loadu_ps(a + i + 16), _mm512_loadu_ps(b + i + 16), s1);
        s2 = _mm512_fmadd_ps(_mm512_loadu_ps(a + i + 32), _mm512_loadu_ps(b + i + 32), s2);
        s3 = _mm512_fmadd_ps(_mm512_loadu_ps(a + i + 48), _mm512_loadu_ps(b + i + 48), s3);
    }
    // Summed through memory: GCC 12's _mm512_reduce_add_ps warns inside its own header.
    alignas(64) float lanes[16];
    _mm512_store_ps(lanes, _mm512_add_ps(_mm512_add_ps(s0, s1), _mm512_add_ps(s2, s3)));
    float sum = 0;
    for (const float lane : lanes)
        sum += lane;
    return sum;
}
const char* const floorKernel = "AVX-512 FMA";
#elif defined(__AVX2__) && defined(__FMA__)
inline float floorDot(const float* a, const float* b)
{
    __m256 s0 = _mm256_setzero_ps(), s1 = _mm256_setzero_ps(), s2 = _mm256_setzero_ps(),
           s3 = _mm256_setzero_ps();
    for (int i = 0; i < dimensions; i += 32) {
        s0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), s0);
        s1 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 8), _mm256_loadu_ps(b + i + 8), s1);
        s2 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 16), _mm256_loadu_ps(b + i + 16), s2);
        s3 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 24), _mm256_loadu_ps(b + i + 24), s3);
    }
    const __m256 s = _mm256_add_ps(_mm256_add_ps(s0, s1), _mm256_add_ps(s2, s3));
    __m128 h = _mm_add_ps(_mm256_castps256_ps128(s), _mm256_extractf128_ps(s, 1));
    h = _mm_add_ps(h, _mm_movehl_ps(h, h));
    h = _mm_add_ss(h, _mm_shuffle_ps(h, h, 1));
    return _mm_cvtss_f32(h);
}
const char* const floorKernel = "AVX2 FMA";
#else
inline float floorDot(const float* a, const float* b)
{
    float s[16] = {};
    for (int i = 0; i < dimensions; i += 16)
        for (int k = 0; k < 16; ++k)
            s[k] += a[i + k] * b[i + k];
    float sum = 0;
    for (float x : s)
        sum += x;
    return sum;
}
const char* const floorKernel = "vectorised by the compiler";
#endif

// Every processor, small chunks of the vectors handed out as the threads come free (a
// thread held up by other work leaves the rest to the others); over the vectors at
// `only` when given.
std::vector<Top> floorTopFive(QThreadPool& pool, const std::vector<float>& all,
                              const std::vector<float>& query, int count,
                              const std::vector<int>* only = nullptr)
{
    constexpr int chunk = 1024;
    const int n = only ? int(only->size()) : count;
    const int chunks = (n + chunk - 1) / chunk;
    const int workers = std::clamp(chunks, 1, pool.maxThreadCount());
    std::atomic_int next{0};
    std::vector<std::array<Top, 5>> best(static_cast<std::size_t>(workers));
    auto part = [&](int w) {
        std::array<Top, 5>& b = best[std::size_t(w)];
        b.fill(Top{-1e30f, -1});
        for (int c; (c = next.fetch_add(1, std::memory_order_relaxed)) < chunks;) {
            for (int k = c * chunk, end = std::min(n, (c + 1) * chunk); k < end; ++k) {
                const int i = only ? (*only)[std::size_t(k)] : k;
                const float d = floorDot(all.data() + std::size_t(i) * dimensions, query.data());
                if (d <= b[4].score)
                    continue;
                int at = 4;
                while (at > 0 && b[at - 1].score < d) {
                    b[at] = b[at - 1];
                    --at;
                }
                b[at] = Top{d, i};
            }
        }
    };
    QList<QFuture<void>> running;
    for (int w = 1; w < workers; ++w)
        running.append(QtConcurrent::run(&pool, part, w));
    part(0);
    for (auto& f : running)
        f.waitForFinished();
    std::vector<Top> merged;
    for (const auto& b : best)
        for (const Top& t : b)
            if (t.index >= 0)
                merged.push_back(t);
    std::sort(merged.begin(), merged.end(), [](const Top& a, const Top& b) { return a.score > b.score; });
    merged.resize(std::min<std::size_t>(5, merged.size()));
    return merged;
}

// The table's vectors in one array, in rowid order, with each row's e-mail and the
// place of each rowid in the array, for the floors.
struct Vectors
{
    std::vector<float> all;
    std::vector<QString> emails;
    std::vector<int> atRowid; // -1: no vector
    std::vector<qint64> rowids;
    int count() const { return int(emails.size()); }
};

Vectors vectorsOf(const QString& path)
{
    Vectors out;
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT rowid, email, vector FROM curriculums ORDER BY rowid", -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        if (sqlite3_column_bytes(stmt, 2) != dimensions * 4)
            continue;
        const auto rowid = std::size_t(sqlite3_column_int64(stmt, 0));
        if (out.atRowid.size() <= rowid)
            out.atRowid.resize(rowid + 1, -1);
        out.atRowid[rowid] = out.count();
        out.rowids.push_back(qint64(rowid));
        out.emails.push_back(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1))));
        const auto* v = static_cast<const float*>(sqlite3_column_blob(stmt, 2));
        out.all.insert(out.all.end(), v, v + dimensions);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
}

// The floor's half in SQLite: the places of the rows that meet the conditions, found by
// SQLite alone, on a connection as the service opens its own.
std::vector<int> matchingRows(sqlite3* db, const Vectors& vectors, const QString& conditions)
{
    std::vector<int> out;
    const QByteArray sql =
        (QStringLiteral("SELECT rowid FROM curriculums WHERE") + *translateSearchSql(conditions)).toUtf8();
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        const auto rowid = std::size_t(sqlite3_column_int64(stmt, 0));
        if (rowid < vectors.atRowid.size() && vectors.atRowid[rowid] >= 0)
            out.push_back(vectors.atRowid[rowid]);
    }
    sqlite3_finalize(stmt);
    return out;
}

// The floor's last step: the columns of the best rows, each read by SQLite on a
// connection of its own (opened once, as the service keeps its own), all at once.
class RowFetcher
{
public:
    RowFetcher(const QString& path, int connections)
    {
        for (int i = 0; i < connections; ++i) {
            sqlite3* db = nullptr;
            sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
            sqlite3_exec(db, "PRAGMA mmap_size=2147418112", nullptr, nullptr, nullptr);
            sqlite3_stmt* stmt = nullptr;
            sqlite3_prepare_v2(db,
                               "SELECT name, profession, email, summarizedText, invitationMail, jsonCVData "
                               "FROM curriculums WHERE rowid = ?1",
                               -1, &stmt, nullptr);
            m_parts.push_back({db, stmt});
        }
    }
    ~RowFetcher()
    {
        for (const auto& [db, stmt] : m_parts) {
            sqlite3_finalize(stmt);
            sqlite3_close(db);
        }
    }
    // Every byte of the rows' columns touched; how many rows were found.
    int fetch(QThreadPool& pool, const std::vector<qint64>& rowids)
    {
        std::atomic_int found{0};
        auto one = [&](std::size_t i) {
            sqlite3_stmt* stmt = m_parts[i % m_parts.size()].second;
            sqlite3_reset(stmt);
            sqlite3_bind_int64(stmt, 1, rowids[i]);
            if (sqlite3_step(stmt) != SQLITE_ROW)
                return;
            std::size_t sum = 0;
            for (int c = 0; c < 6; ++c) {
                const auto* p = sqlite3_column_text(stmt, c);
                for (int k = 0, n = sqlite3_column_bytes(stmt, c); k < n; ++k)
                    sum += p[k];
            }
            m_touched += sum;
            ++found;
        };
        QList<QFuture<void>> running;
        for (std::size_t i = 1; i < rowids.size(); ++i)
            running.append(QtConcurrent::run(&pool, one, i));
        if (!rowids.empty())
            one(0);
        for (auto& f : running)
            f.waitForFinished();
        return found.load();
    }

private:
    std::vector<std::pair<sqlite3*, sqlite3_stmt*>> m_parts;
    std::atomic<std::size_t> m_touched{0}; // the bytes' sum, so that reading them is not left out
};

// Drops the database file's pages from the system's cache, as a table of real size
// (every résumé with its PDF: over 100 GB at a million) seldom has in memory the rows a
// search comes to. Pages that a process has mapped stay.
void dropCachedPages(const QString& path)
{
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        posix_fadvise(file.handle(), 0, 0, POSIX_FADV_DONTNEED);
}

// Reads a reply until the service closes the connection, counting its bytes and keeping
// the first ones in `start`; `each` runs between reads. On the event loop rather than
// blocked in waitForReadyRead: the loop also drains the service's console, which would
// otherwise fill its pipe and stop it.
qint64 readToEnd(QTcpSocket& socket, QByteArray* start, const std::function<void()>& each)
{
    qint64 bytes = 0;
    char buffer[1 << 16];
    auto moved = Clock::now();
    while (socket.state() == QAbstractSocket::ConnectedState || socket.bytesAvailable() > 0) {
        each();
        if (socket.bytesAvailable() == 0) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            if (socket.bytesAvailable() == 0 && msSince(moved) > 60000)
                break;
        }
        const qint64 n = socket.read(buffer, sizeof buffer);
        if (n <= 0 && socket.state() != QAbstractSocket::ConnectedState)
            break;
        if (n > 0) {
            moved = Clock::now();
            if (start && start->size() < 512)
                start->append(buffer, qsizetype(std::min<qint64>(n, 512)));
        }
        bytes += std::max<qint64>(n, 0);
    }
    return bytes;
}

// GET /curriculums by a client that only counts the bytes, so that the time is the
// service's: from the request to the last byte of the reply.
qint64 rawList(const QString& base)
{
    const QUrl url(base);
    QTcpSocket socket;
    socket.connectToHost(url.host(), quint16(url.port()));
    if (!socket.waitForConnected(10000))
        return -1;
    socket.write("GET /curriculums HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n\r\n");
    return readToEnd(socket, nullptr, [] {});
}

// A figure of /proc/PID/status in KiB ("RssAnon", "VmRSS"); -1 when it cannot be read.
qint64 statusKiB(qint64 pid, const char* field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// The structured search that matches about 30% of the résumés `resume` makes.
const QString structuredSql =
    QStringLiteral("select name,profession,email,summarizedText,invitationMail,jsonCVData,100.0 as score "
                   "from curriculums where JSON_ARRAY_CONTAINS_STRING(jsonCVData::techSkills,'Qt')");

struct Searched
{
    int status = 0;
    qint64 bytes = 0;
    qint64 anonGrowthKiB = 0; // the service's anonymous resident memory, its peak less its start
    qint64 rssGrowthKiB = 0;  // the same for all its resident memory, mapped file pages included
    QByteArray start;         // the first bytes of the reply
};

// POST /curriculums/search by a client that only counts the bytes, sampling the
// service's memory as they come.
Searched rawSearch(const QString& base, qint64 pid, const QString& sql)
{
    Searched out;
    const QUrl url(base);
    QTcpSocket socket;
    socket.connectToHost(url.host(), quint16(url.port()));
    if (!socket.waitForConnected(10000))
        return out;
    const qint64 anonBefore = statusKiB(pid, "RssAnon");
    const qint64 rssBefore = statusKiB(pid, "VmRSS");
    qint64 anonMost = anonBefore, rssMost = rssBefore;
    const QByteArray body =
        QJsonDocument(QJsonObject{{QStringLiteral("sql"), sql}}).toJson(QJsonDocument::Compact);
    socket.write("POST /curriculums/search HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n"
                 "Content-Type: application/json\r\nContent-Length: " +
                 QByteArray::number(body.size()) + "\r\n\r\n" + body);
    auto sampled = Clock::now();
    out.bytes = readToEnd(socket, &out.start, [&] {
        if (msSince(sampled) >= 5) {
            anonMost = std::max(anonMost, statusKiB(pid, "RssAnon"));
            rssMost = std::max(rssMost, statusKiB(pid, "VmRSS"));
            sampled = Clock::now();
        }
    });
    out.anonGrowthKiB = std::max(anonMost, statusKiB(pid, "RssAnon")) - anonBefore;
    out.rssGrowthKiB = std::max(rssMost, statusKiB(pid, "VmRSS")) - rssBefore;
    if (out.start.startsWith("HTTP/1.1 "))
        out.status = out.start.mid(9, 3).toInt();
    return out;
}

// SQLite reads the six columns of `sql`; every 64th byte of each row that `keep`
// accepts is touched. Their count in `kept`, that of all rows read in `read`.
template <class Keep>
double scanRows(const QString& path, const char* sql, Keep keep, qint64* kept = nullptr,
                qint64* read = nullptr)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_exec(db, "PRAGMA mmap_size=2147418112", nullptr, nullptr, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    const auto start = Clock::now();
    std::size_t sum = 0;
    qint64 rows = 0, all = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        ++all;
        if (!keep(stmt))
            continue;
        ++rows;
        for (int c = 0; c < 6; ++c) {
            const auto* p = sqlite3_column_text(stmt, c);
            const int n = sqlite3_column_bytes(stmt, c);
            for (int i = 0; i < n; i += 64)
                sum += p[i];
        }
    }
    const double ms = msSince(start);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    if (sum == 1)
        std::puts("");
    if (kept)
        *kept = rows;
    if (read)
        *read = all;
    return ms;
}

// The floor of the structured search: the same rows and columns, the skill looked for in
// the CV data's text.
double scanMatching(const QString& path, qint64* matched, qint64* rows)
{
    return scanRows(
        path, "SELECT jsonCVData, name, profession, email, summarizedText, invitationMail FROM curriculums",
        [](sqlite3_stmt* stmt) {
            const std::string_view cv(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                                      std::size_t(sqlite3_column_bytes(stmt, 0)));
            const std::size_t skills = cv.find("\"techSkills\"");
            const std::size_t from = skills == std::string_view::npos ? skills : cv.find('[', skills);
            const std::size_t to = from == std::string_view::npos ? from : cv.find(']', from);
            return to != std::string_view::npos &&
                   cv.substr(from, to - from).find("\"Qt\"") != std::string_view::npos;
        },
        matched, rows);
}

// The floor of the list: the same columns read by SQLite, every byte touched. `rows`
// is how many the table holds then (the earlier figures insert some).
double scanColumns(const QString& path, qint64* rows = nullptr)
{
    return scanRows(
        path,
        "SELECT name, profession, email, summarizedText, invitationMail, jsonCVData FROM curriculums ORDER "
        "BY id",
        [](sqlite3_stmt*) { return true; }, rows);
}

// The database file and its log, if they are there.
bool removeDatabase(const QString& path)
{
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        if (QFile::exists(path + suffix) && !QFile::remove(path + suffix))
            return false;
    }
    return true;
}

// Written straight into the database; the vectors are kept for the floor.
bool fill(const QString& path, int count, std::vector<float>* all)
{
    auto db = RecordDatabase::open(path);
    if (!db) {
        std::fprintf(stderr, "%s\n", qPrintable(db.error()));
        return false;
    }
    std::mt19937 rng(20240611u + unsigned(count));
    if (all)
        all->resize(std::size_t(count) * dimensions);
    for (int start = 0; start < count; start += 5000) {
        QList<RecordDatabase::BulkRow> rows;
        for (int i = start; i < std::min(count, start + 5000); ++i) {
            const std::vector<float> v = randomUnitVector(rng);
            if (all)
                std::copy(v.begin(), v.end(), all->begin() + std::ptrdiff_t(i) * dimensions);
            rows.append({resume(QStringLiteral("candidata%1@example.com").arg(i), i), vectorblob::pack(v),
                         QStringLiteral("bench-model")});
        }
        if (auto r = (*db)->putMany(rows); !r) {
            std::fprintf(stderr, "%s\n", qPrintable(r.error()));
            return false;
        }
    }
    return bool((*db)->checkpoint());
}

// Rows that earlier runs inserted and the service had not embedded yet get the fake
// server's vector, so that no run starts with a backlog of embeddings that its floor,
// on a fresh table, does not have.
bool embedPending(const QString& path)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK)
        return false;
    std::vector<float> unit(dimensions, 0.0f);
    unit[0] = 1.0f;
    const QByteArray blob = vectorblob::pack(unit);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(
        db,
        "UPDATE curriculums SET vector = ?1, vectorModel = 'bench-model' WHERE vectorModel IS NULL "
        "OR vectorModel <> 'bench-model'",
        -1, &stmt, nullptr);
    sqlite3_bind_blob(stmt, 1, blob.constData(), int(blob.size()), SQLITE_TRANSIENT);
    const bool done = sqlite3_step(stmt) == SQLITE_DONE;
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return done;
}

// Until the service has embedded every résumé: its worker goes on after the inserts
// have been answered, and its writes would fall into the next figure, the other table's.
bool waitForEmbeddings(const QString& path)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return false;
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* stmt = nullptr;
    // Ranges of the index on vectorModel: a count of the whole table would hold a
    // snapshot for most of the time at a million rows, and keep the service's log
    // from being emptied.
    sqlite3_prepare_v2(
        db,
        "SELECT EXISTS (SELECT 1 FROM curriculums WHERE vectorModel IS NULL) OR EXISTS (SELECT "
        "1 FROM curriculums WHERE vectorModel < 'bench-model') OR EXISTS (SELECT 1 FROM "
        "curriculums WHERE vectorModel > 'bench-model')",
        -1, &stmt, nullptr);
    const auto start = Clock::now();
    bool done = false;
    while (!done && msSince(start) < 600000) {
        done = sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_int64(stmt, 0) == 0;
        sqlite3_reset(stmt);
        if (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return done;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // figures show up as they come, even into a file
    QCommandLineParser parser;
    parser.addOptions(
        {{QStringLiteral("sizes"), QStringLiteral("Résumé counts."), QStringLiteral("LIST"),
          QStringLiteral("10000,100000")},
         {QStringLiteral("rounds"), QStringLiteral("Interleaved rounds per figure."), QStringLiteral("N"),
          QStringLiteral("5")},
         {QStringLiteral("dir"), QStringLiteral("Folder that keeps the databases for later runs."),
          QStringLiteral("DIR")},
         {QStringLiteral("parts"),
          QStringLiteral("Figures to measure: semantic, inserts, writes, list, structured."),
          QStringLiteral("LIST"), QStringLiteral("semantic,inserts,writes,list,structured")},
         {QStringLiteral("grow"),
          QStringLiteral("Uploads with real PDFs sent to each table before it is measured."),
          QStringLiteral("N"), QStringLiteral("0")},
         {QStringLiteral("shares"),
          QStringLiteral("Semantic searches to run, by the share of rows their conditions match: no "
                         "conditions, 0%, 0.1%, 1%, 10%, 100% (all by default)."),
          QStringLiteral("LIST")}});
    parser.process(app);
    const int rounds = std::max(3, parser.value(QStringLiteral("rounds")).toInt());
    const int grow = parser.value(QStringLiteral("grow")).toInt();
    const QStringList parts = parser.value(QStringLiteral("parts")).split(QLatin1Char(','));
    QTemporaryDir temp(QDir::tempPath() + QStringLiteral("/quenda-bench-XXXXXX"));
    const QDir dir(parser.isSet(QStringLiteral("dir")) ? parser.value(QStringLiteral("dir")) : temp.path());
    QThreadPool floorPool;
    floorPool.setMaxThreadCount(QThread::idealThreadCount());
    // The fake Ollama server answers on a thread of its own, whatever the main thread does.
    QThread embedThread;
    embedThread.start();
    QObject embedContext;
    embedContext.moveToThread(&embedThread);
    std::unique_ptr<FakeEmbedder> embedder;
    QMetaObject::invokeMethod(
        &embedContext, [&] { embedder = std::make_unique<FakeEmbedder>(); }, Qt::BlockingQueuedConnection);
    const QString ollama = QStringLiteral("http://127.0.0.1:%1").arg(embedder->serverPort());
    struct StopEmbedder
    {
        QThread& thread;
        QObject& context;
        std::unique_ptr<FakeEmbedder>& embedder;
        ~StopEmbedder()
        {
            QMetaObject::invokeMethod(
                &context, [this] { embedder.reset(); }, Qt::BlockingQueuedConnection);
            thread.quit();
            thread.wait();
        }
    } stopEmbedder{embedThread, embedContext, embedder};
    std::printf("records service benchmark: %d interleaved rounds, medians; %d processors; floor kernel %s\n",
                rounds, QThread::idealThreadCount(), floorKernel);

    // The insert floor: the rates on a table of 1,000, on a service started beside the big
    // table's for each size. Their rounds alternate (the disk's speed drifts a lot on a
    // shared machine, and a floor measured minutes before says little), and both have the
    // same history of writes behind them.
    const QString floorPath = dir.filePath(QStringLiteral("inserts-1000.sqlite3"));
    if (parts.contains(QLatin1String("inserts")) &&
        (!removeDatabase(floorPath) || !fill(floorPath, 1000, nullptr)))
        return 1;
    const QString floorCopy = dir.filePath(QStringLiteral("inserts-1000-copy.sqlite3"));

    for (const QString& sizeText : parser.value(QStringLiteral("sizes")).split(QLatin1Char(','))) {
        const int count = sizeText.toInt();
        if (count <= 0)
            continue;
        const QString path = dir.filePath(QStringLiteral("records-%1.sqlite3").arg(count));
        Vectors vectors;
        const auto filling = Clock::now();
        const bool semantic = parts.contains(QLatin1String("semantic"));
        if (QFileInfo::exists(path)) {
            if (!embedPending(path))
                return 1;
        } else if (!fill(path, count, nullptr)) {
            return 1;
        }
        std::printf("\n%d résumés (%.0f s to write or read, database %.0f MB)\n", count,
                    msSince(filling) / 1000, double(QFileInfo(path).size()) / 1e6);
        const auto starting = Clock::now();
        Service service;
        if (!service.start(path, ollama))
            return 1;
        std::printf("  service listening after %.1f s", msSince(starting) / 1000);
        if (count >= 100000 && !service.waitForVectors())
            return 1;
        std::printf(", every vector in memory after %.1f s\n", msSince(starting) / 1000);
        // The table grown by uploads as the desktop sends them, each with a real PDF,
        // before anything is measured.
        if (grow > 0) {
            const auto growing = Clock::now();
            const double rate = Inserter(service.url(), 8, QStringLiteral("grow%1").arg(count), grow).wait();
            if (!waitForEmbeddings(path))
                return 1;
            std::printf("  grown by %d uploads with PDFs (%.0f/s, %.0f s): database %.0f MB\n", grow, rate,
                        msSince(growing) / 1000, double(QFileInfo(path).size()) / 1e6);
        }
        if (semantic)
            vectors = vectorsOf(path);
        QNetworkAccessManager network;
        const QString searchUrl = service.url() + QStringLiteral("/curriculums/search");
        std::mt19937 rng(7u + unsigned(count));

        // Semantic search: the same answer as the floor, and its time beside the floor's;
        // without conditions, and with conditions that match from none to all of the
        // résumés. The floor with conditions: SQLite evaluates them alone, then the
        // chunked scan over the matching vectors only.
        if (semantic) {
            sqlite3* floorDb = nullptr;
            sqlite3_open_v2(QFile::encodeName(path).constData(), &floorDb, SQLITE_OPEN_READONLY, nullptr);
            sqlite3_exec(floorDb, "PRAGMA mmap_size=2147418112", nullptr, nullptr, nullptr);
            registerSearchFunctions(floorDb);
            QList<Conditions> cases;
            for (const Conditions& c : QList<Conditions>{{"no conditions", QString()}} + conditionCases()) {
                if (!parser.isSet(QStringLiteral("shares")) || parser.value(QStringLiteral("shares"))
                                                                   .split(QLatin1Char(','))
                                                                   .contains(QLatin1String(c.share)))
                    cases.append(c);
            }
            std::vector<std::vector<double>> floorMs(std::size_t(cases.size())), httpMs(floorMs);
            std::vector<int> differ(std::size_t(cases.size())), matched(std::size_t(cases.size()));
            RowFetcher fetcher(path, 5);
            SearchClient client(service.url());
            // The rows a search comes to are not in memory (see dropCachedPages); the
            // floor and the service each look for other rows, so that neither reads the
            // other's from the cache. The floor's answer to the service's query is made
            // afterwards, untimed.
            dropCachedPages(path);
            for (int r = 0; r < rounds * 2; ++r) {
                for (qsizetype k = 0; k < cases.size(); ++k) {
                    const std::vector<float> floorQuery = randomUnitVector(rng);
                    const std::vector<float> query = randomUnitVector(rng);
                    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("sql"),
                                                                       semanticQuery(query, cases[k].text)}})
                                                .toJson(QJsonDocument::Compact);
                    auto start = Clock::now();
                    std::vector<int> only;
                    if (!cases[k].text.isEmpty())
                        only = matchingRows(floorDb, vectors, cases[k].text);
                    const std::vector<int>* among = cases[k].text.isEmpty() ? nullptr : &only;
                    std::vector<qint64> best;
                    for (const Top& t :
                         floorTopFive(floorPool, vectors.all, floorQuery, vectors.count(), among))
                        best.push_back(vectors.rowids[std::size_t(t.index)]);
                    if (fetcher.fetch(floorPool, best) != int(best.size()))
                        std::fprintf(stderr, "  the floor missed a row\n");
                    floorMs[std::size_t(k)].push_back(msSince(start));
                    matched[std::size_t(k)] = cases[k].text.isEmpty() ? vectors.count() : int(only.size());
                    start = Clock::now();
                    const Call answer = client.search(body);
                    httpMs[std::size_t(k)].push_back(msSince(start));
                    const std::vector<Top> expected =
                        floorTopFive(floorPool, vectors.all, query, vectors.count(), among);
                    const QJsonArray rows =
                        QJsonDocument::fromJson(answer.body).object().value(u"result").toArray();
                    bool same = answer.status == 200 && rows.size() == qsizetype(expected.size());
                    for (std::size_t i = 0; same && i < expected.size(); ++i)
                        same = rows[qsizetype(i)].toObject().value(u"email").toString() ==
                               vectors.emails[std::size_t(expected[i].index)];
                    differ[std::size_t(k)] += same ? 0 : 1;
                    if (!same && qEnvironmentVariableIsSet("BENCH_SHOW_DIFFER")) {
                        for (const Top& t : expected)
                            std::fprintf(stderr, "expected %s %f\n",
                                         qPrintable(vectors.emails[std::size_t(t.index)]), t.score);
                        for (const QJsonValue& row : rows)
                            std::fprintf(stderr, "got %s %f\n",
                                         qPrintable(row.toObject().value(u"email").toString()),
                                         row.toObject().value(u"score").toDouble());
                        std::fprintf(stderr, "status %d %s\n", answer.status,
                                     answer.body.left(300).constData());
                    }
                }
            }
            sqlite3_close(floorDb);
            for (qsizetype k = 0; k < cases.size(); ++k) {
                const double floor = median(floorMs[std::size_t(k)]);
                const double http = median(httpMs[std::size_t(k)]);
                std::printf(
                    "  semantic top 5, %s (%d rows): floor %.2f ms, over HTTP %.2f ms = %.2fx (target "
                    "%s); answers %s\n",
                    cases[k].share, matched[std::size_t(k)], floor, http, http / floor,
                    cases[k].text.isEmpty() ? "1.5x" : "2x",
                    differ[std::size_t(k)]
                        ? qPrintable(QStringLiteral("DIFFER %1 times").arg(differ[std::size_t(k)]))
                        : "equal to the floor's");
            }
        }
        vectors = Vectors(); // the floor's copy is done with: 3 GB at a million

        // The insert rates, each round beside a round of the 1,000 table's.
        if (parts.contains(QLatin1String("inserts"))) {
            std::vector<double> rateOne, rateEight, floorOne, floorEight;
            {
                Service floorService;
                if (!removeDatabase(floorCopy) || !QFile::copy(floorPath, floorCopy) ||
                    !floorService.start(floorCopy, ollama))
                    return 1;
                for (int r = 0; r < rounds; ++r) {
                    const auto rates = [&](const Service& on, const QString& table, const QString& name,
                                           std::vector<double>& one, std::vector<double>& eight) {
                        one.push_back(
                            insertRate(on.url(), 1, 200, QStringLiteral("%1one-%2").arg(name).arg(r)));
                        if (!waitForEmbeddings(table))
                            return false;
                        eight.push_back(
                            insertRate(on.url(), 8, 800, QStringLiteral("%1eight-%2").arg(name).arg(r)));
                        return waitForEmbeddings(table);
                    };
                    if (!rates(floorService, floorCopy, QStringLiteral("floor%1").arg(count), floorOne,
                               floorEight) ||
                        !rates(service, path, QString::number(count), rateOne, rateEight))
                        return 1;
                }
            }
            std::printf("  inserts, one client %.0f/s = %.0f%% of the 1,000 table's %.0f/s; eight clients "
                        "%.0f/s = %.0f%% "
                        "of its %.0f/s (target 80%%)\n",
                        median(rateOne), 100 * median(rateOne) / median(floorOne), median(floorOne),
                        median(rateEight), 100 * median(rateEight) / median(floorEight), median(floorEight));
        }
        if (parts.contains(QLatin1String("writes"))) {
            const QByteArray searchBody =
                QJsonDocument(QJsonObject{{QStringLiteral("sql"), semanticQuery(randomUnitVector(rng))}})
                    .toJson(QJsonDocument::Compact);
            std::vector<double> alone, loaded;
            for (int r = 0; r < rounds; ++r) {
                for (int i = 0; i < 40; ++i) {
                    const auto start = Clock::now();
                    call(network, searchUrl, "POST", searchBody);
                    alone.push_back(msSince(start));
                }
                Inserter in(service.url(), 8, QStringLiteral("load%1-%2").arg(count).arg(r));
                for (int i = 0; i < 40; ++i) {
                    const auto start = Clock::now();
                    call(network, searchUrl, "POST", searchBody);
                    loaded.push_back(msSince(start));
                }
                in.stop();
                in.wait();
            }
            // The search p99 alone and while eight clients insert.
            const double p99Alone = percentile(alone, 0.99), p99Loaded = percentile(loaded, 0.99);
            std::printf(
                "  search p99 while eight clients insert %.1f ms, alone %.1f ms = %.2fx (target 1.5x)\n",
                p99Loaded, p99Alone, p99Loaded / p99Alone);
        }

        // The list beside a SQLite scan of its columns.
        if (parts.contains(QLatin1String("list"))) {
            std::vector<double> listMs, scanMs;
            qint64 bytes = 0, listed = 0;
            for (int r = 0; r < rounds; ++r) {
                scanMs.push_back(scanColumns(path, &listed));
                const auto start = Clock::now();
                bytes = rawList(service.url());
                listMs.push_back(msSince(start));
            }
            std::printf("  GET /curriculums of %lld rows: %.0f ms for %.0f MB, SQLite scan %.0f ms = %.2fx "
                        "(target 3x); %.2f ms per 1,000 rows\n",
                        static_cast<long long>(listed), median(listMs), double(bytes) / 1e6, median(scanMs),
                        median(listMs) / median(scanMs),
                        median(listMs) * 1000 / double(std::max<qint64>(listed, 1)));
        }

        // The structured search of 30% beside a SQLite scan of the same rows and columns.
        if (parts.contains(QLatin1String("structured"))) {
            std::vector<double> searchMs, matchMs;
            qint64 matched = 0, rows = 0, anonMost = 0, rssMost = 0;
            Searched searched;
            for (int r = 0; r < rounds; ++r) {
                matchMs.push_back(scanMatching(path, &matched, &rows));
                const auto start = Clock::now();
                searched = rawSearch(service.url(), service.pid(), structuredSql);
                searchMs.push_back(msSince(start));
                anonMost = std::max(anonMost, searched.anonGrowthKiB);
                rssMost = std::max(rssMost, searched.rssGrowthKiB);
            }
            if (searched.status == 200) {
                std::printf(
                    "  structured search of %lld rows (%.0f%%): %.0f ms for %.0f MB, SQLite scan %.0f ms = "
                    "%.2fx; service memory at most %+.1f MB anonymous (%+.0f MB resident, mapped file "
                    "pages included)\n",
                    static_cast<long long>(matched), 100.0 * double(matched) / double(rows), median(searchMs),
                    double(searched.bytes) / 1e6, median(matchMs), median(searchMs) / median(matchMs),
                    double(anonMost) / 1024, double(rssMost) / 1024);
            } else {
                const qsizetype body = searched.start.indexOf("\r\n\r\n");
                std::printf("  structured search of %lld rows (%.0f%%): answered %d in %.0f ms (SQLite scan "
                            "%.0f ms): "
                            "%s\n",
                            static_cast<long long>(matched), 100.0 * double(matched) / double(rows),
                            searched.status, median(searchMs), median(matchMs),
                            body < 0 ? "" : searched.start.mid(body + 4, 200).constData());
            }
        }
    }
    return 0;
}
