// Start-up load of the candidate list from a running records service: the desktop
// program's GET /curriculums, decoding, records and catalogues, against its floor
// measured in the same run: the service's own reply time (a bare GET of the same
// body) plus a bare QJsonDocument::fromJson of that body. Peak memory is compared with
// the floor process's peak (the body received and parsed). Every measurement runs in
// a fresh child process so that its peak is its own; floor and load alternate, and
// the figures are medians. Each size is measured with the child on two processors
// (taskset -c 0,1, or the two given) and on all of them. The load runs up to the painted candidate list
// (offscreen) while a timer probe records the longest turn of its event loop.
//
//   bench_model_load [--sizes 10000,100000] [--rounds 5] [--dir DIR] [--two-cores 0,1]
#include "app/model.h"
#include "candidates/candidatefiltermodel.h"
#include "candidates/candidatelistmodel.h"
#include "candidates/candidaterowdelegate.h"
#include "records/jsoncvdata.h"
#include "records_client/apirequest.h"
#include "storage/recorddatabase.h"
#include "widgets/textstyles.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLabel>
#include <QListView>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <string_view>
#include <vector>

namespace {

// The array lengths (20 here, then 10 and 7) are written out by hand in resume(); removing an
// entry without lowering the number there would read past the end.
const char* const kSkills[] = {"Photoshop",
                               "Figma",
                               "Illustrator",
                               "SQL",
                               "Python",
                               "C++",
                               "Qt",
                               "Excel",
                               "Gestión de proyectos",
                               "Análisis de datos",
                               "Docker",
                               "Kubernetes",
                               "Java",
                               "Contabilidad",
                               "SAP",
                               "AutoCAD",
                               "Marketing digital",
                               "SEO",
                               "React",
                               "Linux"};
const char* const kSoft[] = {
    "Liderazgo",     "Trabajo en equipo", "Comunicación", "Empatía",     "Resolución de problemas",
    "Adaptabilidad", "Organización",      "Creatividad",  "Negociación", "Pensamiento crítico"};
const char* const kLanguages[] = {"Español",   "Inglés",   "Francés", "Alemán",
                                  "Portugués", "Italiano", "Catalán"};

// Draws with replacement, so words repeat; the text depends only on the generator's state and
// `count`.
QString words(QRandomGenerator& rng, int count)
{
    // Static, so the text is split once and not again for each of the calls that resume() makes
    // per row.
    static const QStringList vocabulary =
        QString::fromUtf8(
            "experiencia profesional en diseño gráfico desarrollo de software gestión equipos clientes "
            "proyectos internacionales análisis resultados objetivos empresa formación universidad máster "
            "herramientas liderazgo comunicación planificación ejecución mejora continua calidad servicio")
            .split(QLatin1Char(' '));
    QStringList out;
    for (int i = 0; i < count; ++i)
        out.append(vocabulary.at(rng.bounded(int(vocabulary.size()))));
    return out.join(QLatin1Char(' '));
}

// bounded(size) gives 0 to size - 1, so `size` must not exceed the array's length. Draws are
// independent: one résumé can list the same skill twice.
QStringList pick(QRandomGenerator& rng, const char* const* items, int size, int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out.append(QString::fromUtf8(items[rng.bounded(size)]));
    return out;
}

// The index makes name and e-mail unique and its parity picks the gender (0 gives Femenino, 1
// Masculino). Braced initialisers are evaluated left to right, so the draws come in a fixed order;
// adding or moving one changes the text of this row and of the rows after it.
DBRecord resume(QRandomGenerator& rng, int i)
{
    const JSONCVData cv{i % 2 ? QStringLiteral("Masculino") : QStringLiteral("Femenino"),
                        pick(rng, kSoft, 10, 4), pick(rng, kSkills, 20, 8), pick(rng, kLanguages, 7, 2)};
    return DBRecord{QStringLiteral("Candidata Número %1 Pérez").arg(i),
                    words(rng, 3),
                    QStringLiteral("candidata.%1@correo.es").arg(i),
                    words(rng, 60),
                    words(rng, 140),
                    cv.description(),
                    std::nullopt};
}

// Written straight into the database: inserting over HTTP is not what is measured.
bool fillDatabase(const QString& path, int rows)
{
    auto db = RecordDatabase::open(path);
    if (!db) {
        std::fprintf(stderr, "%s\n", qPrintable(db.error()));
        return false;
    }
    // A fixed seed: the same row count gives the same résumés in every run, so figures from
    // different runs are about equal data.
    QRandomGenerator rng(42);
    // Batches bound how many records are held at once: 12,000 rows go in as 0-4999, 5000-9999 and
    // 10000-11999.
    for (int start = 0; start < rows; start += 5000) {
        QList<RecordDatabase::BulkRow> batch;
        for (int i = start; i < std::min(rows, start + 5000); ++i)
            batch.append({resume(rng, i), {}, {}});
        if (auto r = (*db)->putMany(batch); !r) {
            std::fprintf(stderr, "%s\n", qPrintable(r.error()));
            return false;
        }
    }
    return bool((*db)->checkpoint());
}

// VmHWM is the highest resident size the process has reached. It does not fall when memory is
// freed, which is why each measurement needs its own process. Returns -1 when it cannot be read.
long peakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // For example "VmHWM:   51200 kB" loses its six-character key, is trimmed to "51200 kB",
        // and its first field gives 51200.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// One measurement in a fresh process. The floor: a bare GET, then a bare parse of its
// body. The load: what the desktop program does at start, up to the rebuilt catalogues.
int runChild(const QString& mode, const QString& url, int rows)
{
    QNetworkAccessManager network;
    QElapsedTimer timer;
    if (mode == QLatin1String("floor")) {
        timer.start();
        QNetworkReply* reply = network.get(QNetworkRequest(QUrl(url + QStringLiteral("/curriculums"))));
        QObject::connect(reply, &QNetworkReply::finished, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
        const QByteArray body = reply->readAll();
        const double replyMs = double(timer.nsecsElapsed()) / 1e6;
        delete reply;
        timer.restart();
        const QJsonDocument doc = QJsonDocument::fromJson(body);
        const double parseMs = double(timer.nsecsElapsed()) / 1e6;
        if (doc.object().value(u"response").toArray().size() != rows)
            return 1;
        std::printf("%f %f %ld %lld\n", replyMs, parseMs, peakKiB(), qint64(body.size()));
        return 0;
    }
    // The candidate list as the main window shows it, through its filter, painted
    // offscreen, below the sidebar's header: the window has drawn its texts, and so
    // loaded its fonts, before the list arrives.
    QWidget sidebar;
    auto* header = new QLabel(QStringLiteral("Candidatos"), &sidebar);
    header->setFont(textstyles::subheadline());
    header->setGeometry(10, 10, 300, 20);
    QListView view(&sidebar);
    view.setGeometry(0, 40, 320, 800);
    CandidateListModel listModel;
    CandidateFilterModel filterModel;
    filterModel.setSourceModel(&listModel);
    view.setUniformItemSizes(true);
    view.setItemDelegate(new CandidateRowDelegate(&view));
    view.setModel(&filterModel);
    sidebar.resize(320, 840);
    sidebar.show();
    QCoreApplication::processEvents();

    // The probe: the longest time between two of its turns is the longest turn of the
    // event loop (it asks for one every millisecond).
    QElapsedTimer probeClock;
    qint64 lastTurn = 0;
    qint64 longestTurn = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, qApp, [&] {
        const qint64 now = probeClock.nsecsElapsed();
        longestTurn = std::max(longestTurn, now - lastTurn);
        if (qEnvironmentVariableIsSet("BENCH_SHOW_TURNS") && now - lastTurn > 20000000)
            std::fprintf(stderr, "turn of %.1f ms ending at %.1f ms\n", double(now - lastTurn) / 1e6,
                         double(now) / 1e6);
        lastTurn = now;
    });

    APIRequest api(&network, url);
    timer.start();
    probeClock.start();
    probe.start();
    Model model(&api);
    listModel.setSourceModel(&model);
    double loadMs = 0;
    // Done when the list is loaded and painted: the first paint of the list after it in
    // which the view has laid out every row.
    struct PaintWatch : QObject
    {
        std::function<void()> painted;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Paint && painted)
                QTimer::singleShot(0, this, painted); // after the paint itself
            return QObject::eventFilter(watched, event);
        }
    } watch;
    const auto laidOut = [&] { return view.visualRect(filterModel.index(rows - 1, 0)).isValid(); };
    view.viewport()->installEventFilter(&watch);
    if (qEnvironmentVariableIsSet("BENCH_SHOW_TURNS")) {
        QObject::connect(&model, &Model::recordsInserted, qApp, [&](int first, int last) {
            if (first == 0)
                std::fprintf(stderr, "first rows %d at %.1f ms\n", last + 1,
                             double(probeClock.nsecsElapsed()) / 1e6);
        });
        QObject::connect(&model, &Model::loadStateChanged, qApp, [&] {
            std::fprintf(stderr, "state at %.1f ms\n", double(probeClock.nsecsElapsed()) / 1e6);
        });
    }
    QObject::connect(&model, &Model::loadStateChanged, qApp, [&] {
        if (model.loadState() != Model::LoadState::loaded)
            return;
        watch.painted = [&] {
            if (!laidOut())
                return;
            watch.painted = nullptr;
            loadMs = double(timer.nsecsElapsed()) / 1e6;
            QCoreApplication::quit();
        };
        view.viewport()->update();
    });
    QCoreApplication::exec();
    probe.stop();
    const qint64 now = probeClock.nsecsElapsed();
    longestTurn = std::max(longestTurn, now - lastTurn);
    if (model.dbRecords().size() != rows || filterModel.rowCount() != rows || model.techSkills().isEmpty())
        return 1;
    std::printf("%f 0 %ld 0 %f\n", loadMs, peakKiB(), double(longestTurn) / 1e6);
    return 0;
}

struct Figures
{
    double ms = 0;      // reply + parse for the floor, the whole load otherwise
    double replyMs = 0; // the floor's parts
    double parseMs = 0;
    long peakKiB = 0;
    qint64 bodyBytes = 0;
    double longestTurnMs = 0; // of the load's event loop
};

std::optional<Figures> measure(const QString& self, const QString& mode, const QString& url, int rows,
                               const QString& twoCores)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QStringList args{QStringLiteral("--child"), mode, url, QString::number(rows)};
    if (!twoCores.isEmpty())
        child.start(QStringLiteral("taskset"), QStringList{QStringLiteral("-c"), twoCores, self} + args);
    else
        child.start(self, args);
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
        return std::nullopt;
    // The client writes its console lines first; the figures are the last line.
    const QList<QByteArray> parts = child.readAllStandardOutput().trimmed().split('\n').last().split(' ');
    Figures f;
    f.replyMs = parts.value(0).toDouble();
    f.parseMs = parts.value(1).toDouble();
    f.ms = f.replyMs + f.parseMs;
    f.peakKiB = parts.value(2).toLong();
    f.bodyBytes = parts.value(3).toLongLong();
    f.longestTurnMs = parts.value(4).toDouble();
    return f;
}

// Sorts its own copy, so the caller's order stays. Five values give index 2; an even count gives
// the upper of the middle two. `v` must not be empty, which the minimum of three rounds in main()
// ensures.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    // Both children are GUI programs, the floor too: the same libraries are loaded
    // before either is measured.
    if (argc == 5 && std::string_view(argv[1]) == "--child") {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication child(argc, argv);
        const QStringList args = child.arguments();
        return runChild(args.at(2), args.at(3), args.at(4).toInt());
    }
    QCoreApplication app(argc, argv);

    QCommandLineParser parser;
    parser.addOptions(
        {{QStringLiteral("sizes"), QStringLiteral("Résumé counts."), QStringLiteral("LIST"),
          QStringLiteral("10000,100000")},
         {QStringLiteral("rounds"), QStringLiteral("Interleaved rounds."), QStringLiteral("N"),
          QStringLiteral("5")},
         {QStringLiteral("dir"), QStringLiteral("Folder that keeps the databases for later runs."),
          QStringLiteral("DIR")},
         {QStringLiteral("two-cores"),
          QStringLiteral(
              "The two processors of the two-processor runs (on a shared machine, two idle ones)."),
          QStringLiteral("LIST"), QStringLiteral("0,1")}});
    parser.process(app);
    const int rounds = std::max(3, parser.value(QStringLiteral("rounds")).toInt());
    QTemporaryDir temp(QDir::tempPath() + QStringLiteral("/quenda-bench-XXXXXX"));
    const QDir dir(parser.isSet(QStringLiteral("dir")) ? parser.value(QStringLiteral("dir")) : temp.path());
    const QString service = QCoreApplication::applicationDirPath() + QStringLiteral("/quenda-records");
    std::printf("list load: %d interleaved rounds, medians; %d processors\n", rounds,
                QThread::idealThreadCount());

    for (const QString& sizeText : parser.value(QStringLiteral("sizes")).split(QLatin1Char(','))) {
        const int rows = sizeText.toInt();
        if (rows <= 0)
            continue;
        const QString path = dir.filePath(QStringLiteral("records-%1.sqlite3").arg(rows));
        if (!QFileInfo::exists(path) && !fillDatabase(path, rows))
            return 1;

        QProcess server;
        server.setProcessChannelMode(QProcess::SeparateChannels);
        server.start(service, {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                               QStringLiteral("--db"), path, QStringLiteral("--exit-on-stdin-eof")});
        QString url;
        while (url.isEmpty() && server.waitForReadyRead(30000)) {
            while (server.canReadLine()) {
                const QString line = QString::fromUtf8(server.readLine()).trimmed();
                if (line.startsWith(QLatin1String("Listening on ")))
                    url = line.mid(13);
            }
        }
        if (url.isEmpty()) {
            std::fprintf(stderr, "the records service did not start\n");
            return 1;
        }
        // The request lines are not read: do not let them fill the pipe.
        server.setStandardOutputFile(QProcess::nullDevice());
        QObject::connect(&server, &QProcess::readyReadStandardOutput, &server,
                         [&server] { server.readAllStandardOutput(); });

        for (const QString& twoCores : {parser.value(QStringLiteral("two-cores")), QString()}) {
            std::vector<double> floorMs, replyMs, parseMs, floorPeak, loadMs, loadPeak, ratios, turns;
            qint64 bodyBytes = 0;
            for (int r = 0; r < rounds; ++r) {
                const auto floor =
                    measure(app.applicationFilePath(), QStringLiteral("floor"), url, rows, twoCores);
                const auto load =
                    measure(app.applicationFilePath(), QStringLiteral("load"), url, rows, twoCores);
                server.readAllStandardOutput();
                if (!floor || !load) {
                    std::fprintf(stderr, "a measurement failed\n");
                    return 1;
                }
                floorMs.push_back(floor->ms);
                replyMs.push_back(floor->replyMs);
                parseMs.push_back(floor->parseMs);
                floorPeak.push_back(double(floor->peakKiB) / 1024);
                loadMs.push_back(load->ms);
                loadPeak.push_back(double(load->peakKiB) / 1024);
                ratios.push_back(load->ms / floor->ms);
                turns.push_back(load->longestTurnMs);
                bodyBytes = floor->bodyBytes;
            }
            const double f = median(floorMs), l = median(loadMs), fp = median(floorPeak),
                         lp = median(loadPeak);
            std::printf("\n%d résumés, %.1f MB of JSON, %s\n", rows, double(bodyBytes) / 1e6,
                        twoCores.isEmpty()
                            ? "all processors"
                            : qPrintable(QStringLiteral("2 processors (taskset -c %1)").arg(twoCores)));
            std::printf("  floor: service reply %.1f ms + bare parse %.1f ms = %.1f ms, peak %.1f MB\n",
                        median(replyMs), median(parseMs), f, fp);
            std::printf(
                "  load:  %.1f ms = %.2fx the floor (target 1.2x), peak %.1f MB = %.2fx (target 1.15x); "
                "longest turn of the event loop from the request to the painted list %.1f ms (median), "
                "%.1f ms (worst round) (target 50 ms)\n",
                l, l / f, lp, lp / fp, median(turns), *std::max_element(turns.begin(), turns.end()));
            // The machine is shared: how far the rounds lie apart says how much the median is worth.
            std::printf("  each round's load against its floor: %.2fx to %.2fx\n",
                        *std::min_element(ratios.begin(), ratios.end()),
                        *std::max_element(ratios.begin(), ratios.end()));
        }
        server.closeWriteChannel();
        if (!server.waitForFinished(10000))
            server.kill();
    }
    return 0;
}
