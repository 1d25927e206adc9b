// Searches of the service on PostgreSQL while servers come and go: through a
// read-write multi-host address they reach the primary, whatever the host order; sent
// to a hot standby, they see every write acknowledged before them, and a standby that
// lags or is gone leaves them to the primary, never to a stale answer; the vectors
// read again after a lost connection are never seen half read, and an instance that
// starts while another writes misses none.
#include "pgcluster.h"
#include "postgres/pgrecordstore.h"
#include "postgres/pgsearch.h"
#include "storage/vectorblob.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTest>
#include <thread>

namespace {

DBRecord record(const QString& email)
{
    DBRecord r;
    r.name = "N";
    r.profession = "P";
    r.email = email;
    r.summarizedText = "S";
    r.invitationMail = "M";
    r.jsonCVData = "{}";
    return r;
}

QString address(const PgCluster& cluster)
{
    return QString("127.0.0.1:%1").arg(cluster.port());
}

} // namespace

class TestPgStandby : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void readWriteAddressSearchesOnPrimary();
    void standbyAnswersWithEveryAcknowledgedWrite();
    void laggingStandbyLeavesSearchToPrimary();
    void standbyGoneLeavesSearchToPrimary();
    void timeLostReachingServerIsNoFaultOfQuery();
    void vectorsReadAgainAreNeverSeenHalfRead();
    void instanceStartingWhileAnotherWritesMissesNothing();

private:
    // The e-mails a search for this one finds (none, or it).
    QStringList find(const QString& email);
    // Whether the primary lets the search role in (its pg_hba.conf is its own: the
    // standby keeps letting it in).
    void letSearchRoleIntoPrimary(bool allowed);

    std::unique_ptr<PgCluster> m_primary;
    std::unique_ptr<PgCluster> m_standby;
    std::unique_ptr<PgRecordStore> m_store;
    std::unique_ptr<PgSearch> m_search;
    QByteArray m_hba;
};

void TestPgStandby::initTestCase()
{
    m_primary = std::make_unique<PgCluster>();
    if (!m_primary->failure().isEmpty())
        QSKIP(qPrintable(m_primary->failure()));
    const QByteArray primary = m_primary->address("records").toUtf8();
    m_standby = std::make_unique<PgCluster>(m_primary.get());
    QVERIFY2(m_standby->failure().isEmpty(), qPrintable(m_standby->failure()));
    auto store = PgRecordStore::open(primary);
    QVERIFY2(store, qPrintable(store ? QString() : store.error()));
    m_store = std::move(*store);
    const QByteArray standby = QString("postgresql://postgres@%1/records?target_session_attrs=standby")
                                   .arg(address(*m_standby))
                                   .toUtf8();
    auto search = PgSearch::open(*m_store, SearchLimits{}, standby);
    QVERIFY2(search, qPrintable(search ? QString() : search.error()));
    m_search = std::move(*search);
    QFile hba(m_primary->dataFolder() + "/pg_hba.conf");
    QVERIFY(hba.open(QIODevice::ReadOnly));
    m_hba = hba.readAll();
}

void TestPgStandby::cleanupTestCase()
{
    m_search.reset();
    m_store.reset();
    m_standby.reset();
    m_primary.reset();
}

QStringList TestPgStandby::find(const QString& email)
{
    const auto answer = m_search->start("select email from curriculums where email = '" + email + "'",
                                        SearchConnection::Clock::now());
    if (!answer)
        return {"error: " + answer.error().message};
    QStringList emails;
    for (const QJsonValue& row : QJsonDocument::fromJson(answer->rows).array())
        emails << row["email"].toString();
    return emails;
}

void TestPgStandby::letSearchRoleIntoPrimary(bool allowed)
{
    QFile hba(m_primary->dataFolder() + "/pg_hba.conf");
    QVERIFY(hba.open(QIODevice::WriteOnly | QIODevice::Truncate));
    const QByteArray role = m_store->searchRole();
    hba.write((allowed ? QByteArray() : "local all " + role + " reject\nhost all " + role + " all reject\n") +
              m_hba);
    hba.close();
    QVERIFY(m_primary->pgCtl({"reload"}));
    // And the sessions it has there now end.
    QVERIFY(m_primary->psql("postgres",
                            "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = '" +
                                QString::fromUtf8(role) + "'"));
    QTest::qWait(100);
}

void TestPgStandby::readWriteAddressSearchesOnPrimary()
{
    // The standby first: writes and searches both skip it. The search role's sessions
    // are read-only by its own default, so to libpq no host is "read-write" for it.
    const QByteArray both = QString("postgresql://postgres@%1,%2/records?target_session_attrs=read-write")
                                .arg(address(*m_standby), address(*m_primary))
                                .toUtf8();
    auto store = PgRecordStore::open(both);
    QVERIFY2(store, qPrintable(store ? QString() : store.error()));
    auto search = PgSearch::open(**store, SearchLimits{});
    QVERIFY2(search, qPrintable(search ? QString() : search.error()));
    QVERIFY((*store)->put(record("both@example.com")));
    const auto answer = (*search)->start("select email from curriculums where email = 'both@example.com'",
                                         SearchConnection::Clock::now());
    QVERIFY2(answer, qPrintable(answer ? QString() : answer.error().message));
    QCOMPARE(QJsonDocument::fromJson(answer->rows).array().size(), 1);
}

void TestPgStandby::standbyAnswersWithEveryAcknowledgedWrite()
{
    // Only the standby can answer: each search right after a write sees that write,
    // and a removal is gone from the next search.
    letSearchRoleIntoPrimary(false);
    for (int i = 0; i < 100; ++i) {
        const QString email = QString("s%1@example.com").arg(i);
        QVERIFY(m_store->put(record(email)));
        QCOMPARE(find(email), QStringList{email});
        if (i % 10 == 0) {
            QCOMPARE(m_store->remove(email).value(), true);
            QCOMPARE(find(email), QStringList{});
        }
    }
    letSearchRoleIntoPrimary(true);
}

void TestPgStandby::laggingStandbyLeavesSearchToPrimary()
{
    QVERIFY(m_standby->psql("postgres", "SELECT pg_wal_replay_pause()"));
    QVERIFY(m_store->put(record("lag@example.com")));
    QCOMPARE(find("lag@example.com"), QStringList{"lag@example.com"});
    QCOMPARE(m_store->remove("lag@example.com").value(), true);
    QCOMPARE(find("lag@example.com"), QStringList{});
    QVERIFY(m_standby->psql("postgres", "SELECT pg_wal_replay_resume()"));
}

void TestPgStandby::standbyGoneLeavesSearchToPrimary()
{
    m_standby->stop();
    QVERIFY(m_store->put(record("gone@example.com")));
    QCOMPARE(find("gone@example.com"), QStringList{"gone@example.com"});
}

void TestPgStandby::timeLostReachingServerIsNoFaultOfQuery()
{
    // A standby that takes connections and never answers holds the search past its
    // limit before its query is sent: to be tried again, not refused as too slow.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    SearchLimits limits;
    limits.timeLimit = std::chrono::milliseconds(1000);
    auto search = PgSearch::open(
        *m_store, limits,
        QString(
            "postgresql://postgres@127.0.0.1:%1/records?connect_timeout=2&sslmode=disable&gssencmode=disable")
            .arg(silent.serverPort())
            .toUtf8());
    QVERIFY(search);
    const auto answer = (*search)->start("select email from curriculums", SearchConnection::Clock::now());
    QVERIFY(!answer);
    QCOMPARE(int(answer.error().kind), int(SearchError::Kind::unavailable));
    // One that waited its whole limit in the queue is refused as on SQLite.
    const auto queued =
        (*search)->start("select email from curriculums", SearchConnection::Clock::now() - limits.timeLimit);
    QVERIFY(!queued);
    QCOMPARE(int(queued.error().kind), int(SearchError::Kind::timeLimit));
}

void TestPgStandby::vectorsReadAgainAreNeverSeenHalfRead()
{
    // Enough vectors that reading them takes a while.
    PgCluster cluster;
    QVERIFY2(cluster.failure().isEmpty(), qPrintable(cluster.failure()));
    const QByteArray address = cluster.address("reload").toUtf8();
    QVERIFY(PgRecordStore::open(address));
    constexpr int count = 100'000;
    QVERIFY(
        cluster.psql("reload", QString("INSERT INTO quenda_records.curriculums (email, name, profession, "
                                       "jsoncvdata, summarizedtext, invitationmail, createdat, updatedat) "
                                       "SELECT 'r' || i || '@example.com', 'N', 'P', '{}', 'S', 'M', '', '' "
                                       "FROM generate_series(1, %1) i; "
                                       "INSERT INTO quenda_records.vectors SELECT id, 'm', "
                                       "'\\x0000803f000000000000000000000000'::bytea "
                                       "FROM quenda_records.curriculums")
                                   .arg(count)));
    auto store = PgRecordStore::open(address);
    QVERIFY(store);
    auto search = PgSearch::open(**store, SearchLimits{});
    QVERIFY(search);
    const QString sql = "select count(*) as n from curriculums where "
                        "dot_product(vector, JSON_ARRAY_PACK('[1,0,0,0]')) is not null";
    const auto scored = [&] {
        const auto answer = (*search)->start(sql, SearchConnection::Clock::now());
        return answer ? QJsonDocument::fromJson(answer->rows).array()[0].toObject()["n"].toInt() : -1;
    };
    QCOMPARE(scored(), count);

    // Searches all along while the listener loses its connection and reads them again.
    std::atomic_bool done{false};
    std::atomic_int wrong{0};
    std::atomic_int searches{0};
    std::atomic_int firstWrong{0};
    std::thread searching([&] {
        while (!done) {
            if (const int n = scored(); n != count && ++wrong == 1)
                firstWrong = n;
            ++searches;
        }
    });
    const auto stop = qScopeGuard([&] {
        done = true;
        searching.join();
    });
    for (int round = 0; round < 10 && wrong == 0; ++round) {
        const int loads = (*store)->vectorLoads();
        // The listener's session: its last statement was LISTEN, or the COPY after it.
        cluster.psql("reload",
                     "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = 'reload' "
                     "AND (query LIKE 'LISTEN%' OR query LIKE 'COPY%')");
        QTRY_VERIFY_WITH_TIMEOUT((*store)->vectorLoads() > loads, 10'000);
    }
    QVERIFY(searches > 0);
    QVERIFY2(wrong == 0, qPrintable(QString("%1 of %2 searches wrong, one scored %3 of %4")
                                        .arg(wrong.load())
                                        .arg(searches.load())
                                        .arg(firstWrong.load())
                                        .arg(count)));
}

void TestPgStandby::instanceStartingWhileAnotherWritesMissesNothing()
{
    PgCluster cluster;
    QVERIFY2(cluster.failure().isEmpty(), qPrintable(cluster.failure()));
    const QByteArray address = cluster.address("starting").toUtf8();
    auto writer = PgRecordStore::open(address);
    QVERIFY(writer);
    constexpr int count = 400;
    for (int i = 0; i < count; ++i)
        QVERIFY((*writer)->put(record(QString("v%1@example.com").arg(i))));
    const auto pending = (*writer)->pendingEmbeddings("m", 0, count);
    QVERIFY(pending && pending->size() == count);

    // Instances start one after another while the other stores the vectors.
    std::thread storing([&] {
        for (const PendingEmbedding& p : *pending)
            (*writer)->storeVector(p.id, "m", vectorblob::pack(std::vector<float>{1, 0}));
    });
    std::vector<std::unique_ptr<PgRecordStore>> started;
    while (started.size() < 8) {
        auto store = PgRecordStore::open(address);
        if (!store)
            break;
        started.push_back(std::move(*store));
    }
    storing.join();
    QCOMPARE(started.size(), std::size_t(8));
    for (const auto& store : started)
        QTRY_COMPARE_WITH_TIMEOUT(store->vectors().size(), std::size_t(count), 2000);
}

QTEST_GUILESS_MAIN(TestPgStandby)
#include "tst_pgstandby.moc"
