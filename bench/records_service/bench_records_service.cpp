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
#include "benchsupport.h"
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

using namespace bench;

namespace {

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
    const EmbedderThread embedder;
    const QString ollama = embedder.url();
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
