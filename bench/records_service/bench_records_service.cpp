// Semantic search over 10,000 and 100,000 stored résumés with 768-float vectors: the
// query text the desktop program sends, answered by the service over HTTP and by its
// search engine directly, next to the floor measured in the same run (one tight loop
// over the same vectors in one contiguous array, plus the top-5 selection). Also the
// list request for 10,000 résumés.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG"
//   cmake --build build-bench --target bench_records_service
//   build-bench/bin/bench_records_service [--sizes 10000,100000] [--runs 15] [--dir DIR]
#include "records/jsoncvdata.h"
#include "recordsservice.h"
#include "search/searchengine.h"
#include "storage/recorddatabase.h"
#include "storage/vectorblob.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QThread>
#include <random>

namespace {

constexpr int dimensions = 768;

using Clock = std::chrono::steady_clock;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double millisecondsOf(const std::function<void()>& run)
{
    const auto start = Clock::now();
    run();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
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

QString semanticQuery(const std::vector<float>& v)
{
    return QStringLiteral("select name,profession,email,summarizedText,invitationMail,jsonCVData,GREATEST(0, "
                          "LEAST(100, (dot_product(vector, JSON_ARRAY_PACK('[") +
           vectorText(v) +
           QStringLiteral("]')) + 1) * 50)) AS score from curriculums ORDER BY score DESC LIMIT 5");
}

// A résumé of the usual size: a summary of a paragraph, a letter of a page.
DBRecord resume(int i, std::mt19937& rng)
{
    static const QStringList skills = {QStringLiteral("Photoshop"), QStringLiteral("Figma"),
                                       QStringLiteral("C++"),       QStringLiteral("Qt"),
                                       QStringLiteral("SQL"),       QStringLiteral("Fotografía"),
                                       QStringLiteral("Excel"),     QStringLiteral("Python")};
    const JSONCVData cv{i % 2 ? QStringLiteral("Masculino") : QStringLiteral("Femenino"),
                        {QStringLiteral("Trabajo en equipo"), QStringLiteral("Comunicación")},
                        {skills[rng() % skills.size()], skills[rng() % skills.size()]},
                        {QStringLiteral("Español"), QStringLiteral("Inglés")}};
    return DBRecord{
        QStringLiteral("Candidata Número %1").arg(i),
        QStringLiteral("Diseñadora gráfica"),
        QStringLiteral("candidata%1@example.com").arg(i),
        QStringLiteral("Profesional con experiencia en diseño editorial y digital. ").repeated(15),
        QStringLiteral("Estimada candidata: le agradecemos su interés y le invitamos a una entrevista. ")
            .repeated(20),
        cv.description(),
        std::nullopt};
}

QByteArray httpCall(QNetworkAccessManager& network, const QString& url, const QByteArray& method,
                    const QByteArray& body, int* status)
{
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply* reply = network.sendCustomRequest(request, method, body);
    while (!reply->isFinished())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QByteArray out = reply->readAll();
    delete reply;
    return out;
}

struct Top
{
    double score;
    int index;
};

// The floor: the same dot products over one contiguous array, and the best five.
std::vector<Top> floorTopFive(const std::vector<float>& all, const std::vector<float>& query, int count)
{
    Top best[5];
    int held = 0;
    const auto* q = reinterpret_cast<const std::byte*>(query.data());
    for (int i = 0; i < count; ++i) {
        const double d = vectorblob::dotProduct(
            reinterpret_cast<const std::byte*>(all.data() + std::size_t(i) * dimensions), q, dimensions);
        const double score = std::max(0.0, std::min(100.0, (d + 1) * 50));
        if (held == 5 && score <= best[4].score)
            continue;
        int at = held < 5 ? held++ : 4;
        while (at > 0 && best[at - 1].score < score) {
            best[at] = best[at - 1];
            --at;
        }
        best[at] = Top{score, i};
    }
    return std::vector<Top>(best, best + held);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions(
        {{QStringLiteral("sizes"), QStringLiteral("Résumé counts."), QStringLiteral("LIST"),
          QStringLiteral("10000,100000")},
         {QStringLiteral("runs"), QStringLiteral("Timed runs per figure."), QStringLiteral("N"),
          QStringLiteral("15")},
         {QStringLiteral("dir"), QStringLiteral("Folder for the databases."), QStringLiteral("DIR")}});
    parser.process(app);
    const int runs = std::max(3, parser.value(QStringLiteral("runs")).toInt());
    QTemporaryDir temp(parser.isSet(QStringLiteral("dir"))
                           ? parser.value(QStringLiteral("dir")) + QStringLiteral("/bench-XXXXXX")
                           : QDir::tempPath() + QStringLiteral("/quenda-bench-XXXXXX"));
    std::printf("records service benchmark: %d runs per figure, median; %d processors\n", runs,
                QThread::idealThreadCount());

    for (const QString& sizeText : parser.value(QStringLiteral("sizes")).split(QLatin1Char(','))) {
        const int count = sizeText.toInt();
        if (count <= 0)
            continue;
        const QString path = temp.filePath(QStringLiteral("records-%1.sqlite3").arg(count));
        std::mt19937 rng(20240611u + unsigned(count));
        std::vector<float> all(std::size_t(count) * dimensions);
        {
            auto db = RecordDatabase::open(path);
            if (!db) {
                std::fprintf(stderr, "%s\n", qPrintable(db.error()));
                return 1;
            }
            const double loadMs = millisecondsOf([&] {
                for (int start = 0; start < count; start += 5000) {
                    QList<RecordDatabase::BulkRow> rows;
                    for (int i = start; i < std::min(count, start + 5000); ++i) {
                        const std::vector<float> v = randomUnitVector(rng);
                        std::copy(v.begin(), v.end(), all.begin() + std::ptrdiff_t(i) * dimensions);
                        rows.append({resume(i, rng), vectorblob::pack(v), QStringLiteral("bench-model")});
                    }
                    if (auto r = (*db)->putMany(rows); !r) {
                        std::fprintf(stderr, "%s\n", qPrintable(r.error()));
                        std::exit(1);
                    }
                }
                (*db)->checkpoint();
            });
            std::printf("\n%d résumés stored in %.1f s (database %.0f MB)\n", count, loadMs / 1000,
                        double(QFileInfo(path).size()) / 1e6);
        }

        ServiceOptions options;
        options.port = 0;
        options.databasePath = path;
        RecordsService service(options);
        if (auto started = service.start(); !started) {
            std::fprintf(stderr, "%s\n", qPrintable(started.error()));
            return 1;
        }
        QNetworkAccessManager network;
        const QString base = service.listeningUrl();
        const std::vector<float> query = randomUnitVector(rng);
        const QString sql = semanticQuery(query);
        const QByteArray body =
            QJsonDocument(QJsonObject{{QStringLiteral("sql"), sql}}).toJson(QJsonDocument::Compact);

        // The service must answer exactly what the floor finds.
        int status = 0;
        const QJsonArray rows =
            QJsonDocument::fromJson(
                httpCall(network, base + QStringLiteral("/curriculums/search"), "POST", body, &status))
                .object()
                .value(u"result")
                .toArray();
        const std::vector<Top> expected = floorTopFive(all, query, count);
        bool same = status == 200 && rows.size() == qsizetype(expected.size());
        for (std::size_t i = 0; same && i < expected.size(); ++i)
            same = rows[qsizetype(i)].toObject().value(u"email").toString() ==
                   QStringLiteral("candidata%1@example.com").arg(expected[i].index);
        std::printf("  service's top 5 %s the floor's\n", same ? "equal" : "DIFFER FROM");

        std::vector<double> floorMs, httpMs, engineMs, plainMs;
        SearchEngine engine(path, nullptr, {});
        SearchEngine::Limits plainLimits;
        plainLimits.twoStep = false;
        SearchEngine plain(path, nullptr, plainLimits);
        for (int warm = 0; warm < 2; ++warm) {
            engine.run(sql);
            plain.run(sql);
            floorTopFive(all, query, count);
        }
        for (int r = 0; r < runs; ++r) {
            floorMs.push_back(millisecondsOf([&] { floorTopFive(all, query, count); }));
            httpMs.push_back(millisecondsOf([&] {
                httpCall(network, base + QStringLiteral("/curriculums/search"), "POST", body, &status);
            }));
            engineMs.push_back(millisecondsOf([&] { engine.run(sql); }));
            if (r < std::max(3, runs / 3))
                plainMs.push_back(millisecondsOf([&] { plain.run(sql); }));
        }
        const double floor = median(floorMs);
        std::printf("  semantic search, floor (one loop, contiguous array):  %8.2f ms\n", floor);
        std::printf("  semantic search over HTTP (POST /curriculums/search): %8.2f ms  = %.2fx the floor\n",
                    median(httpMs), median(httpMs) / floor);
        std::printf("  semantic search, engine alone:                        %8.2f ms  = %.2fx the floor\n",
                    median(engineMs), median(engineMs) / floor);
        std::printf("  same query, SQLite's own plan in one thread:          %8.2f ms  = %.2fx the floor\n",
                    median(plainMs), median(plainMs) / floor);

        if (count == 10000) {
            std::vector<double> listMs;
            QByteArray reply;
            for (int r = 0; r < runs; ++r)
                listMs.push_back(millisecondsOf([&] {
                    reply = httpCall(network, base + QStringLiteral("/curriculums"), "GET", {}, &status);
                }));
            std::printf("  list of %d résumés (GET /curriculums):             %8.2f ms  (%.1f MB of JSON, "
                        "status %d)\n",
                        count, median(listMs), double(reply.size()) / 1e6, status);
        }
    }
    return 0;
}
