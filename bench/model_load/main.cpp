// Start-up load of the candidate list: decode a list reply of 10,000 rows into
// records, append them to the model and rebuild the catalogues. The floor is
// QJsonDocument::fromJson of the same body alone. Each measurement runs in a child
// process of its own, so that its peak memory is its own.
#include "app/model.h"
#include "records/queryresponse.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryFile>

#include <algorithm>
#include <cstdio>

namespace {

const char* const kSkills[] = {"Photoshop", "Figma", "Illustrator", "SQL", "Python", "C++", "Qt", "Excel",
                               "Gestión de proyectos", "Análisis de datos", "Docker", "Kubernetes", "Java",
                               "Contabilidad", "SAP", "AutoCAD", "Marketing digital", "SEO", "React", "Linux"};
const char* const kSoft[] = {"Liderazgo", "Trabajo en equipo", "Comunicación", "Empatía", "Resolución de problemas",
                             "Adaptabilidad", "Organización", "Creatividad", "Negociación", "Pensamiento crítico"};
const char* const kLanguages[] = {"Español", "Inglés", "Francés", "Alemán", "Portugués", "Italiano", "Catalán"};

QString words(QRandomGenerator& rng, int count)
{
    static const QStringList vocabulary = QString::fromUtf8(
        "experiencia profesional en diseño gráfico desarrollo de software gestión equipos clientes "
        "proyectos internacionales análisis resultados objetivos empresa formación universidad máster "
        "herramientas liderazgo comunicación planificación ejecución mejora continua calidad servicio")
                                              .split(QLatin1Char(' '));
    QStringList out;
    for (int i = 0; i < count; ++i)
        out.append(vocabulary.at(rng.bounded(int(vocabulary.size()))));
    return out.join(QLatin1Char(' '));
}

QJsonArray pick(QRandomGenerator& rng, const char* const* items, int size, int count)
{
    QJsonArray out;
    for (int i = 0; i < count; ++i)
        out.append(QString::fromUtf8(items[rng.bounded(size)]));
    return out;
}

QByteArray listBody(int rows)
{
    QRandomGenerator rng(42);
    QJsonArray list;
    for (int i = 0; i < rows; ++i) {
        list.append(QJsonObject{
            {QStringLiteral("name"), QStringLiteral("Candidata Número %1 Pérez").arg(i)},
            {QStringLiteral("profession"), words(rng, 3)},
            {QStringLiteral("email"), QStringLiteral("candidata.%1@correo.es").arg(i)},
            {QStringLiteral("summarizedText"), words(rng, 60)},
            {QStringLiteral("invitationMail"), words(rng, 140)},
            {QStringLiteral("jsonCVData"),
             QJsonObject{{QStringLiteral("gender"), i % 2 ? QStringLiteral("Masculino") : QStringLiteral("Femenino")},
                         {QStringLiteral("softSkills"), pick(rng, kSoft, 10, 4)},
                         {QStringLiteral("techSkills"), pick(rng, kSkills, 20, 8)},
                         {QStringLiteral("languages"), pick(rng, kLanguages, 7, 2)}}},
        });
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("response"), list}}).toJson(QJsonDocument::Compact);
}

long peakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

struct Figures
{
    double medianMs = 0;
    long baseKiB = 0;
    long peakKiB = 0;
};

std::unique_ptr<Model> loadIntoModel(const QByteArray& body, int rows)
{
    auto decoded = QueryResponse::decode(body);
    if (!decoded)
        std::abort();
    QList<DBRecordPtr> records;
    records.reserve(decoded->response.size());
    for (const DBRecordResponse& row : decoded->response)
        records.append(DBRecordRepresentation::fromResponse(row, {}));
    decoded = {};
    auto model = std::make_unique<Model>(nullptr);
    model->appendRecords(records);
    model->rebuildCatalogues();
    if (model->dbRecords().size() != rows)
        std::abort();
    return model;
}

// Runs in a fresh process: reads the body, then times the work seven times.
int runChild(const QString& mode, const QString& path, int rows)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray body = file.readAll();
    Figures f;
    f.baseKiB = peakKiB();
    std::vector<double> times;
    for (int run = 0; run < 7; ++run) {
        // What was built is freed after the clock stops: the load is what counts.
        QJsonDocument doc;
        std::unique_ptr<Model> model;
        QElapsedTimer timer;
        timer.start();
        if (mode == QLatin1String("floor")) {
            doc = QJsonDocument::fromJson(body);
            if (doc.isNull())
                std::abort();
        } else {
            model = loadIntoModel(body, rows);
        }
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    f.medianMs = times[times.size() / 2];
    f.peakKiB = peakKiB();
    std::printf("%f %ld %ld\n", f.medianMs, f.baseKiB, f.peakKiB);
    return 0;
}

Figures measure(const QString& self, const QString& mode, const QString& path)
{
    QProcess child;
    child.start(self, {QStringLiteral("--child"), mode, path});
    child.waitForFinished(-1);
    const QList<QByteArray> parts = child.readAllStandardOutput().trimmed().split(' ');
    return Figures{parts.value(0).toDouble(), parts.value(1).toLong(), parts.value(2).toLong()};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rows = 10'000;
    const QStringList args = app.arguments();
    if (args.size() == 4 && args.at(1) == QLatin1String("--child"))
        return runChild(args.at(2), args.at(3), rows);

    QTemporaryFile file;
    if (!file.open())
        return 1;
    const QByteArray body = listBody(rows);
    file.write(body);
    file.flush();
    std::printf("list reply: %d rows, %.1f MB\n", rows, double(body.size()) / 1e6);

    const Figures floor = measure(app.applicationFilePath(), QStringLiteral("floor"), file.fileName());
    const Figures load = measure(app.applicationFilePath(), QStringLiteral("load"), file.fileName());
    std::printf("floor  QJsonDocument::fromJson     median %7.1f ms   peak %6.1f MB (%.1f MB above the body)\n",
                floor.medianMs, double(floor.peakKiB) / 1024, double(floor.peakKiB - floor.baseKiB) / 1024);
    std::printf("load   decode+records+catalogues  median %7.1f ms   peak %6.1f MB (%.1f MB above the body)\n",
                load.medianMs, double(load.peakKiB) / 1024, double(load.peakKiB - load.baseKiB) / 1024);
    const double ownMB = double(load.peakKiB - load.baseKiB) / 1024;
    std::printf("time   load / floor = %.2fx (target 2x or less)\n", load.medianMs / floor.medianMs);
    std::printf("memory the load's own peak, above the process with its body: %.1f MB (target under 100 MB: %s)\n",
                ownMB, ownMB < 100 ? "met" : "MISSED");
    return 0;
}
