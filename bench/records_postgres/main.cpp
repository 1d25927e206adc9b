// The records service on PostgreSQL beside the same service on SQLite, both run as
// their own processes over the same résumés, in the same run: every figure of the
// PostgreSQL service is printed beside the SQLite service's, both medians of rounds
// that alternate between the two.
//
//   start-up     from the start of the process to every vector in memory
//   semantic     the semantic search's text (top 5 of 768-float vectors), without
//                conditions and with conditions that match 0% to 100% of the résumés;
//                the answers are compared whole
//   structured   structured searches as the desktop writes them (skills, gender,
//                languages, a name), each reply read to its last byte
//   skill index  on the server alone, as the search role: a skill condition answered
//                by the containment the service sends (its GIN index, where the server
//                finds it quicker than reading the rows in order) beside the same
//                condition as a function called on every row
//   inserts      POST /curriculums with the fixture PDFs, one client and eight, the
//                embedding worker running against a fake Ollama server
//
// PostgreSQL runs as a team runs it: fsync and synchronous_commit on; the SQLite file is
// written with synchronous=FULL. The cluster is started by the benchmark in its folder.
//
//   cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-release --target bench_records_postgres quenda-records
//   build-release/bin/bench_records_postgres [--sizes 100000,1000000] [--rounds 5] [--dir DIR]
//                                            [--parts startup,semantic,structured,index,inserts]
//                                            [--apart-from 1000000]
//
// A million résumés take about 6 GB in each database and 3 GB of vectors in each
// service; the two databases of one size are all that is kept at once.
#include "../records_service/benchsupport.h"
#include "pgcluster.h"
#include "postgres/pgconnection.h"
#include "postgres/pgrecordstore.h"
#include "postgres/pgsearchsql.h"
#include "search/searchsqltranslator.h"

#include <cstdio>
#include <libpq-fe.h>
#include <QCommandLineParser>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <QtEndian>

using namespace bench;

namespace {

void appendField(QByteArray& out, QByteArrayView bytes)
{
    char length[4];
    qToBigEndian<qint32>(qint32(bytes.size()), length);
    out.append(length, 4);
    out.append(bytes.data(), bytes.size());
}

void appendId(QByteArray& out, qint64 id)
{
    char bytes[8];
    qToBigEndian<qint64>(id, bytes);
    appendField(out, QByteArrayView(bytes, 8));
}

void appendFieldCount(QByteArray& out, qint16 count)
{
    char bytes[2];
    qToBigEndian<qint16>(count, bytes);
    out.append(bytes, 2);
}

// One binary COPY of `data` (the rows, without header and trailer) into `target`.
bool copyIn(PgConnection& c, const char* target, const QByteArray& rows)
{
    const QByteArray sql = QByteArray("COPY ") + target + " FROM STDIN (FORMAT binary)";
    PgResult started = c.exec(sql.constData());
    if (PQresultStatus(started.get()) != PGRES_COPY_IN) {
        std::fprintf(stderr, "%s\n", qPrintable(started.errorMessage()));
        return false;
    }
    QByteArray data("PGCOPY\n\377\r\n\0", 11);
    data.append(QByteArray(8, '\0')); // flags, header extension
    data += rows;
    appendFieldCount(data, -1);
    if (PQputCopyData(c.handle(), data.constData(), int(data.size())) != 1 ||
        PQputCopyEnd(c.handle(), nullptr) != 1) {
        std::fprintf(stderr, "%s\n", qPrintable(c.errorMessage()));
        return false;
    }
    bool ok = true;
    while (PgResult r{PQgetResult(c.handle())}) {
        if (!r.ok()) {
            std::fprintf(stderr, "%s\n", qPrintable(r.errorMessage()));
            ok = false;
        }
    }
    return ok;
}

// The same résumés as the SQLite file's, in the same order, by binary COPY into the
// schema the service makes.
bool fillPostgres(const QByteArray& address, int count)
{
    {
        auto made = PgRecordStore::open(address);
        if (!made) {
            std::fprintf(stderr, "%s\n", qPrintable(made.error()));
            return false;
        }
    }
    auto c = PgConnection::open(address);
    if (!c)
        return false;
    const QByteArray stamp = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8();
    qint64 id = 0;
    const bool written = generateRows(count, [&](const QList<RecordDatabase::BulkRow>& rows) {
        QByteArray records;
        QByteArray vectors;
        for (const RecordDatabase::BulkRow& row : rows) {
            ++id;
            appendFieldCount(records, 9);
            appendId(records, id);
            for (const QString* text :
                 {&row.record.email, &row.record.name, &row.record.profession, &row.record.jsonCVData,
                  &row.record.summarizedText, &row.record.invitationMail})
                appendField(records, text->toUtf8());
            appendField(records, stamp);
            appendField(records, stamp);
            appendFieldCount(vectors, 3);
            appendId(vectors, id);
            appendField(vectors, row.vectorModel.toUtf8());
            appendField(vectors, row.vector);
        }
        return copyIn(**c,
                      "quenda_records.curriculums (id, email, name, profession, jsoncvdata, "
                      "summarizedtext, invitationmail, createdat, updatedat)",
                      records) &&
               copyIn(**c, "quenda_records.vectors (curriculum_id, model, vector)", vectors);
    });
    if (!written)
        return false;
    const QByteArray restart =
        "ALTER TABLE quenda_records.curriculums ALTER COLUMN id RESTART WITH " + QByteArray::number(id + 1);
    for (const char* sql : {restart.constData(), "VACUUM ANALYZE quenda_records.curriculums",
                            "VACUUM ANALYZE quenda_records.vectors", "CHECKPOINT"}) {
        if (PgResult r = (*c)->exec(sql); !r.ok()) {
            std::fprintf(stderr, "%s\n", qPrintable(r.errorMessage()));
            return false;
        }
    }
    return true;
}

// Until the service has embedded every résumé (see waitForEmbeddings).
bool waitForPostgresEmbeddings(PgConnection& c)
{
    const auto start = Clock::now();
    while (msSince(start) < 600000) {
        PgResult r = c.exec("SELECT count(*) FROM quenda_records.curriculums c LEFT JOIN "
                            "quenda_records.vectors v ON v.curriculum_id = c.id WHERE v.model IS NULL OR "
                            "v.model <> 'bench-model'");
        if (!r.ok())
            return false;
        if (r.bytes(0, 0) == "0")
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return false;
}

// The reply's bytes from the first of its body, for comparing two services' answers.
struct Reply
{
    double ms = 0;
    int status = 0;
    qint64 bytes = 0;
};

Reply timedSearch(const Service& service, const QString& sql)
{
    const auto start = Clock::now();
    const Searched s = rawSearch(service.url(), service.pid(), sql);
    return Reply{msSince(start), s.status, s.bytes};
}

// Milliseconds to run `sql` and read every row, on a connection of the search role.
double serverMs(PgConnection& c, const QByteArray& sql, qint64* rows)
{
    const auto start = Clock::now();
    PgResult r = c.execParams(sql.constData(), {});
    const double ms = msSince(start);
    if (!r.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(r.errorMessage()));
        return -1;
    }
    *rows = r.rows();
    return ms;
}

struct Shape
{
    const char* name;
    QString sql;
};

QString structured(const QString& conditions)
{
    return QStringLiteral("select name,profession,email,summarizedText,invitationMail,jsonCVData,100.0 as "
                          "score from curriculums where ") +
           conditions;
}

const QList<Shape>& structuredShapes()
{
    static const QList<Shape> shapes = {
        {"a skill (30%)", structuredSql},
        {"gender and a rare skill (1%)",
         structured(QStringLiteral("jsonCVData::gender = '\"Femenino\"' AND "
                                   "JSON_ARRAY_CONTAINS_STRING(jsonCVData::techSkills,'Haskell')"))},
        {"two skills and a language",
         structured(QStringLiteral("JSON_ARRAY_CONTAINS_STRING(jsonCVData::techSkills,'Rust') AND "
                                   "JSON_ARRAY_CONTAINS_STRING(jsonCVData::techSkills,'Figma') AND "
                                   "JSON_ARRAY_CONTAINS_STRING(jsonCVData::languages,'Francés')"))},
        {"a skill no one has",
         structured(QStringLiteral("JSON_ARRAY_CONTAINS_STRING(jsonCVData::techSkills,'Fortran')"))},
        {"gender and a name", structured(QStringLiteral("jsonCVData::gender = '\"Masculino\"' AND name LIKE "
                                                        "'candidata número 12%'"))},
    };
    return shapes;
}

// One of the two services with its database.
struct Backend
{
    Backend(const char* name, QString db, int index)
        : name(name)
        , db(std::move(db))
        , index(index)
    {}
    const char* name;
    QString db;
    std::function<bool()> fill;
    std::function<double()> size;
    std::function<bool()> embedded; // until its worker has embedded every résumé
    std::function<void()> drop;
    bool waitsForVectors = false;
    int index; // 0 SQLite, 1 PostgreSQL
    std::unique_ptr<Service> service;
};

// Every figure of both services, printed side by side once both are measured; the
// answers of each round, which must be the same on both.
struct Figures
{
    struct Figure
    {
        std::vector<double> values[2];
        const char* unit = "";
        bool noted = false;
    };
    QStringList order;
    QHash<QString, Figure> figures;
    QHash<QString, QList<QByteArray>> answers[2];
    QStringList indexOrder;
    QHash<QString, std::vector<double>> indexValues[2];
    QHash<QString, QString> indexRows;

    Figure& at(const QString& name)
    {
        if (!figures.contains(name))
            order.append(name);
        return figures[name];
    }
    void add(const QString& name, int side, double value, const char* unit)
    {
        Figure& f = at(name);
        f.values[side].push_back(value);
        f.unit = unit;
    }
    void note(const QString& name, int side, double value, const char* unit)
    {
        add(name, side, value, unit);
        at(name).noted = true;
    }
    // Each service's answer to round `round`, in the order they are given.
    void answer(const QString& name, int round, const QByteArray& text)
    {
        const int side = answers[0].value(name).size() > round ? 1 : 0;
        answers[side][name].append(text);
    }
    void addIndex(const QString& name, int side, double ms)
    {
        if (!indexValues[0].contains(name) && side == 0)
            indexOrder.append(name);
        indexValues[side][name].push_back(ms);
    }
    void print() const
    {
        std::printf("  %-44s %12s %12s %8s\n", "", "SQLite", "PostgreSQL", "ratio");
        for (const QString& name : order) {
            const Figure& f = figures[name];
            const double lite = median(f.values[0]), pg = median(f.values[1]);
            QString note;
            if (answers[0].contains(name)) {
                const QByteArray first = answers[0][name].value(0);
                // A structured answer is kept as its status and length.
                const bool brief = first.size() < 40 && first.contains(' ');
                if (answers[0][name] == answers[1][name])
                    note = brief ? QStringLiteral("alike: status, bytes ") + QString::fromUtf8(first)
                                 : QStringLiteral("answers equal");
                else
                    note = brief ? QStringLiteral("DIFFER: status, bytes %1 and %2")
                                       .arg(QString::fromUtf8(first),
                                            QString::fromUtf8(answers[1][name].value(0)))
                                 : QStringLiteral("answers DIFFER");
            }
            std::printf("  %-44s %9.1f %-2s %9.1f %-2s %7.2fx %s\n", qPrintable(name), lite, f.unit, pg,
                        f.unit, pg / lite, qPrintable(note));
        }
        if (indexOrder.isEmpty())
            return;
        std::printf("  %-44s %12s %12s %8s\n", "skill condition on the server", "per row", "containment",
                    "ratio");
        for (const QString& name : indexOrder) {
            const double slow = median(indexValues[0][name]), fast = median(indexValues[1][name]);
            std::printf("  %-44s %9.1f ms %9.1f ms %7.2fx %s\n", qPrintable(name), slow, fast, fast / slow,
                        qPrintable(indexRows[name]));
        }
    }
};

constexpr int oneAtATimeFrom = 1000000;

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCommandLineParser parser;
    parser.addOptions(
        {{QStringLiteral("sizes"), QStringLiteral("Résumé counts."), QStringLiteral("LIST"),
          QStringLiteral("100000")},
         {QStringLiteral("rounds"), QStringLiteral("Rounds per figure."), QStringLiteral("N"),
          QStringLiteral("5")},
         {QStringLiteral("dir"), QStringLiteral("Folder of the databases (made and emptied)."),
          QStringLiteral("DIR")},
         {QStringLiteral("apart-from"),
          QStringLiteral("Size from which the two databases are made and measured one after the other."),
          QStringLiteral("N"), QString::number(oneAtATimeFrom)},
         {QStringLiteral("parts"), QStringLiteral("Figures to measure."), QStringLiteral("LIST"),
          QStringLiteral("startup,semantic,structured,index,inserts")}});
    parser.process(app);
    const int rounds = std::max(3, parser.value(QStringLiteral("rounds")).toInt());
    const QStringList parts = parser.value(QStringLiteral("parts")).split(QLatin1Char(','));
    QTemporaryDir temp(parser.isSet(QStringLiteral("dir"))
                           ? parser.value(QStringLiteral("dir")) + QStringLiteral("/run-XXXXXX")
                           : QDir::tempPath() + QStringLiteral("/quenda-bench-pg-XXXXXX"));
    if (!temp.isValid())
        return 1;
    // The cluster's folder goes beside the SQLite file, readable by the server's user.
    QFile::setPermissions(temp.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                           QFileDevice::ExeOther);
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    const QDir dir(temp.path());
    const EmbedderThread embedder;
    const QString ollama = embedder.url();
    PgCluster cluster(nullptr, QStringLiteral("-c fsync=on -c synchronous_commit=on -c shared_buffers=1GB "
                                              "-c max_wal_size=8GB -c max_connections=200"));
    if (!cluster.failure().isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(cluster.failure()));
        return 1;
    }
    std::printf("records service on PostgreSQL 15 beside SQLite: %d rounds that alternate, medians; %d "
                "processors\n",
                rounds, QThread::idealThreadCount());

    for (const QString& sizeText : parser.value(QStringLiteral("sizes")).split(QLatin1Char(','))) {
        const int count = sizeText.toInt();
        if (count <= 0)
            continue;
        // Up to a million, both databases at once and every round alternating between the
        // two services; from a million on, one database at a time (the disk holds one of
        // that size), each service measured whole, the other's figures after it.
        const bool together = count < parser.value(QStringLiteral("apart-from")).toInt();
        const QString path = dir.filePath(QStringLiteral("records-%1.sqlite3").arg(count));
        const QString database = QStringLiteral("records_%1").arg(count);
        const QByteArray address = QStringLiteral("postgresql://postgres@127.0.0.1:%1/%2")
                                       .arg(cluster.port())
                                       .arg(database)
                                       .toUtf8();
        std::unique_ptr<PgConnection> owner;
        Backend lite("SQLite", path, 0);
        lite.fill = [&] { return fill(path, count, nullptr); };
        lite.size = [&] { return double(QFileInfo(path).size()); };
        lite.embedded = [&] { return waitForEmbeddings(path); };
        lite.drop = [&] { removeDatabase(path); };
        lite.waitsForVectors = count >= 100000;
        Backend pg("PostgreSQL", QString::fromUtf8(address), 1);
        pg.fill = [&] {
            cluster.address(database);
            if (!fillPostgres(address, count))
                return false;
            auto c = PgConnection::open(address);
            if (!c)
                return false;
            owner = std::move(*c);
            return true;
        };
        pg.size = [&] {
            QString bytes;
            cluster.psql(database, QStringLiteral("SELECT pg_database_size(current_database())"), &bytes);
            return bytes.trimmed().toDouble();
        };
        pg.embedded = [&] { return waitForPostgresEmbeddings(*owner); };
        pg.drop = [&] {
            owner.reset();
            cluster.psql(QStringLiteral("postgres"), QStringLiteral("DROP DATABASE %1").arg(database));
        };
        std::printf("\n%d résumés (%s)\n", count,
                    together ? "both services at once, rounds alternating"
                             : "one database at a time: each service measured whole, one after the other");
        Figures figures;
        const QList<Backend*> both = {&lite, &pg};
        const auto measure = [&](const QList<Backend*>& on) {
            for (Backend* b : on) {
                const auto start = Clock::now();
                if (!b->fill())
                    return false;
                figures.note(QStringLiteral("written in"), b->index, msSince(start) / 1000, "s");
                figures.note(QStringLiteral("database size"), b->index, b->size() / 1e6, "MB");
            }
            if (parts.contains(QLatin1String("startup"))) {
                for (int r = 0; r < rounds; ++r) {
                    for (Backend* b : on) {
                        const auto start = Clock::now();
                        Service s;
                        // PostgreSQL's service reads the vectors before it listens.
                        if (!s.start(b->db, ollama) || (b->waitsForVectors && !s.waitForVectors()))
                            return false;
                        figures.add(QStringLiteral("start-up to every vector in memory"), b->index,
                                    msSince(start), "ms");
                    }
                }
            }
            for (Backend* b : on) {
                b->service = std::make_unique<Service>();
                if (!b->service->start(b->db, ollama) ||
                    (b->waitsForVectors && !b->service->waitForVectors()))
                    return false;
            }
            QNetworkAccessManager network;
            if (parts.contains(QLatin1String("semantic"))) {
                for (const Conditions& c :
                     QList<Conditions>{{"no conditions", QString()}} + conditionCases()) {
                    std::mt19937 rng(11u + unsigned(count));
                    const QString figure = QStringLiteral("semantic top 5, %1").arg(QLatin1String(c.share));
                    for (int r = 0; r < rounds * 2; ++r) {
                        const QByteArray body =
                            QJsonDocument(QJsonObject{{QStringLiteral("sql"),
                                                       semanticQuery(randomUnitVector(rng), c.text)}})
                                .toJson(QJsonDocument::Compact);
                        for (Backend* b : on) {
                            const auto start = Clock::now();
                            const Call answer =
                                call(network, b->service->url() + QStringLiteral("/curriculums/search"),
                                     "POST", body);
                            figures.add(figure, b->index, msSince(start), "ms");
                            figures.answer(figure, r,
                                           answer.status == 200
                                               ? QJsonDocument(QJsonDocument::fromJson(answer.body)
                                                                   .object()
                                                                   .value(u"result")
                                                                   .toArray())
                                                     .toJson(QJsonDocument::Compact)
                                               : QByteArray::number(answer.status));
                        }
                    }
                }
            }
            if (parts.contains(QLatin1String("structured"))) {
                for (const Shape& shape : structuredShapes()) {
                    const QString figure = QStringLiteral("structured, %1").arg(QLatin1String(shape.name));
                    for (int r = 0; r < rounds; ++r) {
                        for (Backend* b : on) {
                            const Reply reply = timedSearch(*b->service, shape.sql);
                            figures.add(figure, b->index, reply.ms, "ms");
                            figures.answer(figure, r,
                                           QByteArray::number(reply.status) + " " +
                                               QByteArray::number(reply.bytes));
                        }
                    }
                }
            }
            // The skill conditions on the server alone: as the service sends them
            // (containment, answered by the GIN index) and as a function called on every row.
            if (parts.contains(QLatin1String("index")) && on.contains(&pg)) {
                auto c = PgConnection::open(address, "postgres_search");
                if (!c) {
                    std::fprintf(stderr, "%s\n", qPrintable(c.error()));
                    return false;
                }
                for (const char* skill : {"Qt", "Haskell", "COBOL"}) {
                    const QString sql =
                        structured(QStringLiteral("JSON_ARRAY_CONTAINS_STRING(jsonCVData::techSkills,'%1')")
                                       .arg(QLatin1String(skill)));
                    const auto contained =
                        toPostgresSearch(*translateSearchSql(sql, SearchDialect::postgres));
                    const QByteArray indexed = contained->sql.toUtf8();
                    const QByteArray perRow =
                        QStringLiteral(
                            "SELECT name, profession, email, summarizedtext, invitationmail, jsoncvdata, "
                            "100.0::float8 AS score FROM quenda_search.curriculums WHERE "
                            "quenda_search.json_array_contains_string(((jsoncvdata)::jsonb->'techSkills')::"
                            "text, '%1')")
                            .arg(QLatin1String(skill))
                            .toUtf8();
                    const QString figure = QStringLiteral("techSkills has '%1'").arg(QLatin1String(skill));
                    for (int r = 0; r < rounds; ++r) {
                        qint64 slowRows = 0, fastRows = 0;
                        figures.addIndex(figure, 0, serverMs(**c, perRow, &slowRows));
                        figures.addIndex(figure, 1, serverMs(**c, indexed, &fastRows));
                        figures.indexRows[figure] =
                            slowRows == fastRows
                                ? QStringLiteral("%1 rows both").arg(fastRows)
                                : QStringLiteral("rows DIFFER: %1 and %2").arg(slowRows).arg(fastRows);
                    }
                }
            }
            if (parts.contains(QLatin1String("inserts"))) {
                for (int r = 0; r < rounds; ++r) {
                    for (const int clients : {1, 8}) {
                        for (Backend* b : on) {
                            figures.add(
                                clients == 1 ? QStringLiteral("inserts with PDFs, one client")
                                             : QStringLiteral("inserts with PDFs, eight clients"),
                                b->index,
                                insertRate(b->service->url(), clients, 200 * clients,
                                           QStringLiteral("%1%2-%3").arg(b->index).arg(clients).arg(r)),
                                "/s");
                            if (!b->embedded())
                                return false;
                        }
                    }
                }
            }
            for (Backend* b : on) {
                b->service.reset();
                b->drop();
            }
            return true;
        };
        if (together) {
            if (!measure(both))
                return 1;
        } else {
            for (Backend* b : both) {
                if (!measure({b}))
                    return 1;
            }
        }
        figures.print();
    }
    return 0;
}
