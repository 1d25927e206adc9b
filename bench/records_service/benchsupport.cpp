/*
 * Builds a repeatable table of résumés with unit vectors, and measures a records service by its
 * insert rate, its search replies and its memory. Each résumé follows from its number alone, so
 * generateRows can make the same rows again and the share a condition matches can be worked out
 * beforehand. fill stores those rows directly in SQLite, while call, insertRate and rawSearch go
 * through HTTP. The model name 'bench-model' ties the database helpers together: generateRows and
 * embedPending write it, and waitForEmbeddings waits until no row lacks it. Waits on the calling
 * thread keep its Qt event loop turning, so other objects living there still get served.
 */
#include "benchsupport.h"

#include "records/jsoncvdata.h"
#include "storage/vectorblob.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>

namespace bench {

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes a copy, so sorting leaves the caller's order alone. An even count gives the upper of the
// two middle values: {1, 2, 3, 4} gives 3.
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
    // Nearest rank, with p a fraction above 0: for 5 values and p = 0.5, ceil(2.5) - 1 is index 2,
    // the third smallest. The min keeps the index on the last value should rounding push it past
    // the end.
    return v[std::min(v.size() - 1, std::size_t(std::ceil(p * double(v.size()))) - 1)];
}

std::vector<float> randomUnitVector(std::mt19937& rng)
{
    // Normally distributed components give directions spread evenly over the sphere; uniform ones
    // would crowd towards the corners of a cube.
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
        // to_chars ignores the locale, so the decimal mark can't turn into a comma and split a
        // number in two. It writes no terminating zero, hence the explicit length below.
        const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, double(v[i]));
        if (i)
            out += QLatin1Char(',');
        out += QString::fromLatin1(buffer, end - buffer);
    }
    return out;
}

// The score maps a dot product of unit vectors from -1..1 to 0..100: 0 becomes 50 and 0.5 becomes
// 75. The clamp absorbs rounding just outside that range. `conditions` must begin with a space,
// since it is joined directly to "where".
QString semanticQuery(const std::vector<float>& v, const QString& conditions)
{
    return QStringLiteral("select name,profession,email,summarizedText,invitationMail,jsonCVData,GREATEST(0, "
                          "LEAST(100, (dot_product(vector, JSON_ARRAY_PACK('[") +
           vectorText(v) + QStringLiteral("]')) + 1) * 50)) AS score from curriculums") +
           (conditions.isEmpty() ? QString() : QStringLiteral(" where") + conditions) +
           QStringLiteral(" ORDER BY score DESC LIMIT 5");
}

const QList<Conditions>& conditionCases()
{
    // The gender is compared with its JSON quotes included. The shares follow from the arithmetic
    // in `resume`: Rust, Haskell and COBOL go to multiples of 10, which are even and so
    // "Femenino", and "Español" is in every résumé.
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

const QList<QByteArray>& fixturePdfs()
{
    // Built once, on the first call; the language makes other threads wait for that, which matters
    // because Inserter's clients reach this list from their own threads. Sorting by name keeps
    // each index on the same file from run to run. Files that can't be opened are left out.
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

// The skills add up: 1000 gets all three, 100 gets Rust and Haskell, 10 only Rust. Number 0 is a
// multiple of everything and gets all three too.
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

// Every varying field comes from `i` by remainders. For i = 10: "Femenino", SQL (10 % 6 = 4),
// Figma (10 / 7 = 1), Rust, and "Inglés" (10 % 3 = 1). Both common skills can coincide, as for i =
// 14, where each index is 2. Changing these remainders shifts the shares that conditionCases and
// structuredSql count on.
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

Call call(QNetworkAccessManager& network, const QString& url, const QByteArray& method,
          const QByteArray& body)
{
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply* reply = network.sendCustomRequest(request, method, body);
    while (!reply->isFinished())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The status stays 0 when no HTTP answer came, as after a refused connection. The body has to
    // be read before the reply is deleted.
    Call out{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    delete reply;
    return out;
}

double insertRate(const QString& url, int clients, int total, const QString& prefix)
{
    // The constructor starts the clients and wait() joins them, so this returns only when all have
    // finished. Only answers with status 201 count towards the rate.
    return Inserter(url, clients, prefix, total).wait();
}

qint64 readToEnd(QTcpSocket& socket, QByteArray* start, const std::function<void()>& each)
{
    qint64 bytes = 0;
    char buffer[1 << 16];
    auto moved = Clock::now();
    // Bytes already buffered outlive the connection, so the loop goes on after the close until
    // they are read.
    while (socket.state() == QAbstractSocket::ConnectedState || socket.bytesAvailable() > 0) {
        each();
        if (socket.bytesAvailable() == 0) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            // The minute counts from the last bytes received, not from the start: a long reply
            // that keeps coming is not cut off, while a silent one ends with the bytes counted so
            // far.
            if (socket.bytesAvailable() == 0 && msSince(moved) > 60000)
                break;
        }
        const qint64 n = socket.read(buffer, sizeof buffer);
        if (n <= 0 && socket.state() != QAbstractSocket::ConnectedState)
            break;
        if (n > 0) {
            moved = Clock::now();
            // The size is checked before appending, so `start` can pass 512 bytes: reads of 300
            // and then 4000 bytes leave 812. The limit keeps a large reply out of this process's
            // memory.
            if (start && start->size() < 512)
                start->append(buffer, qsizetype(std::min<qint64>(n, 512)));
        }
        bytes += std::max<qint64>(n, 0);
    }
    return bytes;
}

qint64 statusKiB(qint64 pid, const char* field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The colon makes the whole field name match, not just a prefix of a longer one. From "VmRSS:
    // 2048 kB", what follows the key is trimmed and cut at the space, giving 2048.
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// "Qt" is at index 3 of the skills in `resume`, reached by i % 6 or by (i / 7) % 6. Of every 42
// consecutive numbers 7 match the first, 7 the second and 2 both, so 12 of 42 have it, about 29%.
const QString structuredSql =
    QStringLiteral("select name,profession,email,summarizedText,invitationMail,jsonCVData,100.0 as score "
                   "from curriculums where JSON_ARRAY_CONTAINS_STRING(jsonCVData::techSkills,'Qt')");

// `base` must name its port, as there is no default here. Without a connection the result keeps
// its zeros. The byte count includes the reply's headers.
Searched rawSearch(const QString& base, qint64 pid, const QString& sql)
{
    Searched out;
    const QUrl url(base);
    QTcpSocket socket;
    socket.connectToHost(url.host(), quint16(url.port()));
    if (!socket.waitForConnected(10000))
        return out;
    // Taken once connected but before the request goes out, so the growth covers the search alone.
    // If the process can't be read, each figure is -1 and the growth comes out as 0.
    const qint64 anonBefore = statusKiB(pid, "RssAnon");
    const qint64 rssBefore = statusKiB(pid, "VmRSS");
    qint64 anonMost = anonBefore, rssMost = rssBefore;
    const QByteArray body =
        QJsonDocument(QJsonObject{{QStringLiteral("sql"), sql}}).toJson(QJsonDocument::Compact);
    // "Connection: close" is what ends the reading: readToEnd doesn't parse Content-Length and
    // stops when the service hangs up.
    socket.write("POST /curriculums/search HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n"
                 "Content-Type: application/json\r\nContent-Length: " +
                 QByteArray::number(body.size()) + "\r\n\r\n" + body);
    auto sampled = Clock::now();
    out.bytes = readToEnd(socket, &out.start, [&] {
        // At most one sample every 5 ms, because each one opens and parses /proc twice and would
        // otherwise slow the reading down.
        if (msSince(sampled) >= 5) {
            anonMost = std::max(anonMost, statusKiB(pid, "RssAnon"));
            rssMost = std::max(rssMost, statusKiB(pid, "VmRSS"));
            sampled = Clock::now();
        }
    });
    // One last sample catches growth since the previous one. The peak starts from the first
    // figure, so the growth is never negative.
    out.anonGrowthKiB = std::max(anonMost, statusKiB(pid, "RssAnon")) - anonBefore;
    out.rssGrowthKiB = std::max(rssMost, statusKiB(pid, "VmRSS")) - rssBefore;
    // In "HTTP/1.1 200 OK" the code is the three characters from position 9.
    if (out.start.startsWith("HTTP/1.1 "))
        out.status = out.start.mid(9, 3).toInt();
    return out;
}

// SQLite keeps its write-ahead log and shared memory in these side files; a log left behind could
// be taken for that of a new database of the same name. A file that isn't there is no failure.
bool removeDatabase(const QString& path)
{
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        if (QFile::exists(path + suffix) && !QFile::remove(path + suffix))
            return false;
    }
    return true;
}

bool generateRows(int count, const std::function<bool(const QList<RecordDatabase::BulkRow>&)>& each,
                  std::vector<float>* all)
{
    // The seed depends on `count`, so tables of different sizes hold different vectors. One
    // generator runs through all batches, so each vector depends on those drawn before it.
    std::mt19937 rng(20240611u + unsigned(count));
    if (all)
        all->resize(std::size_t(count) * dimensions);
    for (int start = 0; start < count; start += 5000) {
        QList<RecordDatabase::BulkRow> rows;
        for (int i = start; i < std::min(count, start + 5000); ++i) {
            const std::vector<float> v = randomUnitVector(rng);
            // `all` is one flat array with row i at i * 768, so row 2 starts at 1536. The widening
            // comes before the product, which would overflow an int from about 2.8 million rows.
            if (all)
                std::copy(v.begin(), v.end(), all->begin() + std::ptrdiff_t(i) * dimensions);
            rows.append({resume(QStringLiteral("candidata%1@example.com").arg(i), i), vectorblob::pack(v),
                         QStringLiteral("bench-model")});
        }
        // A false from `each` stops the generation at that batch. A count of 12,000 makes batches
        // of 5,000, 5,000 and 2,000; a count of 0 makes none and succeeds.
        if (!each(rows))
            return false;
    }
    return true;
}

bool fill(const QString& path, int count, std::vector<float>* all)
{
    auto db = RecordDatabase::open(path);
    if (!db) {
        std::fprintf(stderr, "%s\n", qPrintable(db.error()));
        return false;
    }
    const bool written = generateRows(
        count,
        [&](const QList<RecordDatabase::BulkRow>& rows) {
            if (auto r = (*db)->putMany(rows); !r) {
                std::fprintf(stderr, "%s\n", qPrintable(r.error()));
                return false;
            }
            return true;
        },
        all);
    // The checkpoint runs only when every batch was written, and its failure fails the whole fill.
    return written && bool((*db)->checkpoint());
}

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
    // The NULL test is needed because NULL <> 'bench-model' is not true in SQL. Should the
    // statement not compile, it stays null, the step reports an error and the result is false.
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

bool waitForEmbeddings(const QString& path)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return false;
    // Lets a read wait up to 5 s for a lock. A step that still fails counts as not done and is
    // tried again.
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
        // The reset ends the read and releases its snapshot before the pause; without it the
        // statement would stay open between polls.
        sqlite3_reset(stmt);
        if (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return done;
}

EmbedderThread::EmbedderThread()
{
    m_thread.start();
    m_context.moveToThread(&m_thread);
    // The server must be created on the thread that will run it, as Qt ties its sockets to that
    // thread's event loop. Blocking means it is already listening when the constructor returns, so
    // url() can read its port at once.
    QMetaObject::invokeMethod(
        &m_context, [this] { m_embedder = std::make_unique<FakeEmbedder>(); }, Qt::BlockingQueuedConnection);
}

EmbedderThread::~EmbedderThread()
{
    // The server is destroyed on its own thread while that loop still runs; after quit() the call
    // would never be carried out and this would block forever. wait() then makes sure the thread
    // has ended before the QThread is destroyed.
    QMetaObject::invokeMethod(
        &m_context, [this] { m_embedder.reset(); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

QString EmbedderThread::url() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_embedder->serverPort());
}

} // namespace bench
