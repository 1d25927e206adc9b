// A team's replicated setup losing its primary: a PostgreSQL primary and its
// synchronous standby, each in a network namespace of its own, two quenda-records
// reaching them through one multi-host address (the second searching on the standby),
// eight clients storing résumés and searches running throughout. The primary's link is cut and its processes
// killed, the standby promoted: no write the service acknowledged may be missing from the new primary, no
// search may give a wrong answer (only a right one or 503), and writes must go on.
#include "netnamespaces.h"
#include "pgcluster.h"
#include "records/searchrequest.h"
#include "servicetesting.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace servicetesting;

namespace {

// Addresses that exist only inside the test's namespaces: the services' namespace
// "app" reaches the primary "a" and the standby "b"; "a" and "b" have a link of their
// own for the replication.
const QString appToA = "10.91.1.1/24";
const QString aFromApp = "10.91.1.2/24";
const QString appToB = "10.91.2.1/24";
const QString bFromApp = "10.91.2.2/24";
const QString aToB = "10.91.3.1/24";
const QString bFromA = "10.91.3.2/24";

QString host(const QString& address)
{
    return address.section('/', 0, 0);
}

const QString writerProfession = "Escritora";
const QString anchorProfession = "Ancla";
constexpr int writers = 8;

// One PostgreSQL server of the pair, inside its namespace.
struct Server
{
    const NetNamespaces& ns;
    QString name; // of the namespace
    QString data;
    QString sockets;

    bool pgCtl(const QStringList& arguments, QString* out = nullptr) const
    {
        return ns.runAs("postgres", name,
                        QStringList{PgCluster::binFolder() + "/pg_ctl", "-D", data} + arguments, out);
    }
    bool start(const QString& settings, QString* out) const
    {
        return pgCtl(
            {"-o", "-p 5432 -k " + sockets + " -c fsync=off " + settings, "-l", data + ".log", "-w", "start"},
            out);
    }
    bool psql(const QString& sql, QString* out = nullptr) const
    {
        return ns.runAs("postgres", name,
                        {PgCluster::binFolder() + "/psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1",
                         "-h", sockets, "-p", "5432", "-U", "postgres", "-d", "postgres", "-c", sql},
                        out);
    }
    QString log() const
    {
        QFile f(data + ".log");
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll().right(4000)) : QString();
    }
};

// The clients: writers storing résumés one after another, each on one of the two
// instances, and one searcher per instance checking every answer it gets.
class Traffic
{
public:
    Traffic(QStringList bases, QString semanticSql)
        : m_bases(std::move(bases))
        , m_semantic(std::move(semanticSql))
    {
        m_network.setTransferTimeout(60'000);
        m_clock.start();
    }

    void start(const QByteArray& semanticAnswer)
    {
        m_expectedSemantic = semanticAnswer;
        for (int w = 0; w < writers; ++w)
            write(w);
        for (int s = 0; s < m_bases.size(); ++s)
            search(s, 0);
    }
    void stop() { m_stopping = true; }
    int inFlight() const { return m_inFlight; }

    // The point from which acknowledged writes count as made on the new primary.
    void markPromotion() { m_promotedAt = m_clock.elapsed(); }
    void markCut() { m_cutAt = m_clock.elapsed(); }
    int acknowledgedAfterPromotion(int instance) const { return m_afterPromotion[instance]; }

    const QSet<QString>& acknowledged() const { return m_acknowledged; }
    const QStringList& failures() const { return m_failures; }
    QString summary() const
    {
        return QString("%1 writes acknowledged (%2 before the cut), %3 refused with 503; searches: %4 "
                       "answered, %5 refused with 503; the first write sent after the cut acknowledged %6 ms "
                       "after it; %7 ms from start")
            .arg(m_acknowledged.size())
            .arg(m_beforeCut)
            .arg(m_writesRefused)
            .arg(m_searchesAnswered)
            .arg(m_searchesRefused)
            .arg(m_firstAfterCut < 0 ? -1 : m_firstAfterCut - m_cutAt)
            .arg(m_clock.elapsed());
    }

    // The rank of the anchors as a semantic search answers it: e-mails and scores.
    static QByteArray semanticShape(const QJsonArray& rows)
    {
        QByteArray shape;
        for (const QJsonValue& row : rows)
            shape += row["email"].toString().toUtf8() + '=' +
                     (row["score"].isDouble() ? QByteArray::number(row["score"].toDouble(), 'g', 12)
                                              : QByteArray("null")) +
                     ';';
        return shape;
    }

private:
    QNetworkReply* post(int instance, const QString& path, const QByteArray& body)
    {
        QNetworkRequest request(QUrl(m_bases[instance] + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setRawHeader("Authorization", QByteArray("Bearer ") + serviceToken);
        ++m_inFlight;
        return m_network.post(request, body);
    }

    // A refusal must say why, as {"error": "..."}.
    static bool isRefusal(int status, const QByteArray& body)
    {
        return status == 503 && QJsonDocument::fromJson(body).object().value("error").isString();
    }

    void fail(const QString& what)
    {
        if (m_failures.size() < 20)
            m_failures << what;
    }

    void write(int writer)
    {
        if (m_stopping)
            return;
        const QString email = QString("w%1-%2@example.com").arg(writer).arg(m_written[writer]++);
        const int instance = writer % int(m_bases.size());
        m_attempted.insert(email);
        const qint64 sent = m_clock.elapsed();
        QNetworkReply* reply =
            post(instance, "/curriculums",
                 sampleRecord(email, "Femenino", {"C++"}, {"Inglés"}, writerProfession).toJsonBytes());
        QObject::connect(reply, &QNetworkReply::finished, reply, [=, this] {
            --m_inFlight;
            reply->deleteLater();
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            const QByteArray body = reply->readAll();
            int pause = 0;
            if (status == 201) {
                m_acknowledged.insert(email);
                if (m_cutAt < 0)
                    ++m_beforeCut;
                else if (m_firstAfterCut < 0 && sent > m_cutAt)
                    m_firstAfterCut = m_clock.elapsed();
                if (m_promotedAt >= 0)
                    ++m_afterPromotion[instance];
            } else if (isRefusal(status, body)) {
                ++m_writesRefused;
                pause = 50;
            } else {
                fail(QString("storing %1 was answered %2 %3 %4")
                         .arg(email)
                         .arg(status)
                         .arg(QString::fromUtf8(body.left(300)), reply->errorString()));
                pause = 200;
            }
            QTimer::singleShot(pause, [this, writer] { write(writer); });
        });
    }

    // Structured and semantic searches in turn.
    void search(int instance, int turn)
    {
        if (m_stopping)
            return;
        const bool semantic = turn % 2 == 1;
        // What must be in the answer: every write acknowledged before it was asked.
        const QSet<QString> before = m_acknowledged;
        const QString sql =
            semantic ? m_semantic : structuredQuery(" profession = '" + writerProfession + "'");
        QNetworkReply* reply = post(instance, "/curriculums/search", SearchRequest{sql}.toJsonBytes());
        QObject::connect(reply, &QNetworkReply::finished, reply, [=, this] {
            --m_inFlight;
            reply->deleteLater();
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            const QByteArray body = reply->readAll();
            const QString which =
                QString("%1 search on instance %2").arg(semantic ? "semantic" : "structured").arg(instance);
            if (isRefusal(status, body)) {
                ++m_searchesRefused;
            } else if (status != 200) {
                fail(QString("%1 was answered %2 %3 %4")
                         .arg(which)
                         .arg(status)
                         .arg(QString::fromUtf8(body.left(300)), reply->errorString()));
            } else {
                ++m_searchesAnswered;
                const QJsonArray rows = QJsonDocument::fromJson(body).object().value("result").toArray();
                if (semantic) {
                    if (semanticShape(rows) != m_expectedSemantic)
                        fail(QString("%1 ranked %2 instead of %3")
                                 .arg(which, QString::fromUtf8(semanticShape(rows)),
                                      QString::fromUtf8(m_expectedSemantic)));
                } else {
                    QSet<QString> found;
                    for (const QJsonValue& row : rows) {
                        const QString email = row["email"].toString();
                        if (found.contains(email) || !m_attempted.contains(email))
                            fail(QString("%1 gave %2, twice or never written").arg(which, email));
                        found.insert(email);
                    }
                    const QSet<QString> missing = before - found;
                    if (!missing.isEmpty())
                        fail(QString("%1 missed %2 acknowledged résumés, %3 among them")
                                 .arg(which)
                                 .arg(missing.size())
                                 .arg(*missing.begin()));
                }
            }
            QTimer::singleShot(status == 200 ? 0 : 50,
                               [this, instance, turn] { search(instance, turn + 1); });
        });
    }

    QNetworkAccessManager m_network;
    QStringList m_bases;
    QString m_semantic;
    QByteArray m_expectedSemantic;
    QElapsedTimer m_clock;
    bool m_stopping = false;
    int m_inFlight = 0;
    int m_written[writers] = {};
    QSet<QString> m_attempted;
    QSet<QString> m_acknowledged;
    QStringList m_failures;
    qint64 m_cutAt = -1;
    qint64 m_promotedAt = -1;
    qint64 m_firstAfterCut = -1;
    int m_afterPromotion[2] = {};
    int m_beforeCut = 0;
    int m_writesRefused = 0;
    int m_searchesAnswered = 0;
    int m_searchesRefused = 0;
};

// A search sent and waited for, outside the traffic.
RawReply searchOn(const QString& base, const QString& sql)
{
    return rawRequest(base, "POST", "/curriculums/search", SearchRequest{sql}.toJsonBytes());
}

} // namespace

class TestPgFailover : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void promotedStandbyKeepsEveryAcknowledgedWrite();
};

void TestPgFailover::promotedStandbyKeepsEveryAcknowledgedWrite()
{
    if (!QFileInfo(PgCluster::binFolder() + "/initdb").isExecutable())
        QSKIP("PostgreSQL 15 is not installed (scripts/install-deps installs it)");
    QTemporaryDir folder(QDir::tempPath() + "/quenda-failover-XXXXXX");
    QVERIFY(folder.isValid());
    // Declared after the folder: the servers are killed before their files go.
    NetNamespaces ns("failover");
    if (!ns.unavailable().isEmpty())
        QSKIP(qPrintable(ns.unavailable()));
    QVERIFY(ns.add("app") && ns.add("a") && ns.add("b"));
    const int servicesToPrimary = ns.link("app", appToA, "a", aFromApp);
    QVERIFY(servicesToPrimary >= 0 && ns.link("app", appToB, "b", bFromApp) >= 0);
    const int replication = ns.link("a", aToB, "b", bFromA);
    QVERIFY(replication >= 0);

    QString out;
    QVERIFY(ns.run("app", {"chown", "postgres:postgres", folder.path()}));
    const Server primary{ns, "a", folder.filePath("a"), folder.path() + "/sa"};
    const Server standby{ns, "b", folder.filePath("b"), folder.path() + "/sb"};
    QVERIFY(ns.runAs("postgres", "a", {"mkdir", primary.sockets, standby.sockets}));
    QVERIFY2(ns.runAs("postgres", "a",
                      {PgCluster::binFolder() + "/initdb", "-D", primary.data, "-A", "trust", "-U",
                       "postgres", "--locale=C", "-E", "UTF8"},
                      &out),
             qPrintable(out));
    {
        QFile hba(primary.data + "/pg_hba.conf");
        QVERIFY(hba.open(QIODevice::Append));
        hba.write("host all all 10.91.0.0/16 trust\nhost replication all 10.91.0.0/16 trust\n");
    }
    // A write is acknowledged only once the standby has it.
    QVERIFY2(primary.start("-c listen_addresses=" + host(aFromApp) + "," + host(aToB) +
                               " -c synchronous_commit=on -c synchronous_standby_names='*'",
                           &out),
             qPrintable(out + primary.log()));
    QVERIFY2(ns.runAs("postgres", "b",
                      {PgCluster::binFolder() + "/pg_basebackup", "-h", host(aToB), "-p", "5432", "-U",
                       "postgres", "-D", standby.data, "-R", "-X", "stream", "-c", "fast"},
                      &out),
             qPrintable(out));
    QVERIFY2(standby.start(
                 "-c listen_addresses=" + host(bFromApp) + "," + host(bFromA) + " -c hot_standby=on", &out),
             qPrintable(out + standby.log()));
    QTRY_VERIFY_WITH_TIMEOUT(standby.psql("SELECT 1") &&
                                 primary.psql("SELECT sync_state FROM pg_stat_replication", &out) &&
                                 out.trimmed() == "sync",
                             20'000);

    // From here on this thread is in the services' namespace: the services it starts,
    // the fake Ollama server and the clients' connections are there.
    const auto entered = ns.enter("app");
    QVERIFY(entered);
    FakeOllama ollama;
    QVERIFY(ollama.listen());
    const QString address =
        QString("postgresql://postgres@%1:5432,%2:5432/postgres?target_session_attrs=read-write")
            .arg(host(aFromApp), host(bFromApp));
    const QStringList arguments = {"--embedding-model", "m", "--ollama-url", ollama.baseUrl()};
    ServiceProcess one(address);
    QVERIFY(one.start(arguments));
    // The second sends its searches to the standby while there is one.
    ServiceProcess two(address);
    QVERIFY(two.start(arguments + QStringList{"--search-db", QString("postgresql://postgres@%1:5432/"
                                                                     "postgres?target_session_attrs=standby")
                                                                 .arg(host(bFromApp))}));
    const QStringList bases = {one.baseUrl(), two.baseUrl()};

    // Anchors: résumés that only the semantic search asks for, whose ranking must stay
    // exactly what it is whatever happens to the servers.
    for (int i = 0; i < 7; ++i) {
        const QString email = QString("ancla%1@example.com").arg(i);
        const RawReply stored = rawRequest(
            bases[i % 2], "POST", "/curriculums",
            sampleRecord(email, "Masculino", {QString("Skill %1").arg(i)}, {"Español"}, anchorProfession)
                .toJsonBytes());
        QCOMPARE(stored.status, 201);
    }
    const QString semantic =
        semanticQuery(fakeEmbedding("m", "una consulta"), " profession = '" + anchorProfession + "'");
    // Once every anchor has its vector: both instances rank them alike (the vector of
    // each came to one of them from its own embedding, to the other by notification).
    QByteArray expected;
    const auto ranked = [&] {
        if (!primary.psql(
                "SELECT count(*) FROM quenda_records.curriculums c LEFT JOIN quenda_records.vectors v "
                "ON v.curriculum_id = c.id WHERE v.curriculum_id IS NULL",
                &out) ||
            out.trimmed() != "0")
            return false;
        QByteArray shapes[2];
        for (int i = 0; i < 2; ++i) {
            const RawReply r = searchOn(bases[i], semantic);
            const QJsonArray rows = r.json().object().value("result").toArray();
            if (r.status != 200 || rows.size() != 5)
                return false;
            shapes[i] = Traffic::semanticShape(rows);
        }
        expected = shapes[0];
        return shapes[0] == shapes[1];
    };
    QTRY_VERIFY_WITH_TIMEOUT(ranked(), 20'000);
    QVERIFY(!expected.contains("null"));

    Traffic traffic(bases, semantic);
    traffic.start(expected);
    QTRY_VERIFY_WITH_TIMEOUT(traffic.acknowledged().size() >= 300, 30'000);
    qInfo("before the cut: %s", qPrintable(traffic.summary()));
    // The second instance's searches went to the standby.
    QVERIFY(standby.psql("SELECT count(*) FROM pg_stat_activity WHERE usename = 'postgres_search'", &out));
    QVERIFY2(out.trimmed().toInt() > 0, qPrintable(out));

    // The primary goes, the worst way round: cut off from its standby first while the
    // services still reach it (whatever it acknowledges now the standby never gets),
    // then cut off from them too, without a word, and its processes killed.
    QVERIFY(ns.setLinkUp(replication, false));
    QTest::qWait(500);
    QVERIFY(ns.setLinkUp(servicesToPrimary, false));
    QVERIFY(ns.killAll("a"));
    traffic.markCut();
    QTest::qWait(500);
    QVERIFY2(standby.pgCtl({"-w", "promote"}, &out), qPrintable(out + standby.log()));
    traffic.markPromotion();

    // Writes go on, on both instances, on the new primary.
    QTRY_VERIFY2_WITH_TIMEOUT(traffic.acknowledgedAfterPromotion(0) >= 30 &&
                                  traffic.acknowledgedAfterPromotion(1) >= 30,
                              qPrintable(traffic.summary() + "\n" + traffic.failures().join("\n")), 60'000);
    traffic.stop();
    QTRY_VERIFY_WITH_TIMEOUT(traffic.inFlight() == 0, 60'000);
    qInfo("%s", qPrintable(traffic.summary()));

    // Nothing acknowledged is missing from the new primary.
    QVERIFY2(standby.psql("SELECT email FROM quenda_records.curriculums", &out), qPrintable(out));
    const QStringList stored = out.split('\n', Qt::SkipEmptyParts);
    const QSet<QString> lost = traffic.acknowledged() - QSet<QString>(stored.begin(), stored.end());
    QVERIFY2(lost.isEmpty(), qPrintable(QString("%1 acknowledged writes lost, %2 among them")
                                            .arg(lost.size())
                                            .arg(lost.isEmpty() ? QString() : *lost.begin())));
    QVERIFY2(traffic.failures().isEmpty(), qPrintable(traffic.failures().join("\n")));
    // And both instances find them all.
    for (const QString& base : bases) {
        const RawReply r = searchOn(base, structuredQuery(" profession = '" + writerProfession + "'"));
        QCOMPARE(r.status, 200);
        QSet<QString> found;
        for (const QJsonValue& row : r.json().object().value("result").toArray())
            found.insert(row["email"].toString());
        QVERIFY((traffic.acknowledged() - found).isEmpty());
    }
}

QTEST_GUILESS_MAIN(TestPgFailover)
#include "tst_pgfailover.moc"
