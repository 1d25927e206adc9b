// Searches of the service on PostgreSQL with hot standbys: through a read-write
// multi-host address they reach the primary, whatever the host order; sent to a
// standby, they see every write acknowledged before them, and a standby that lags or
// is gone leaves them to the primary, never to a stale answer.
#include "pgcluster.h"
#include "postgres/pgrecordstore.h"
#include "postgres/pgsearch.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTest>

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

QTEST_GUILESS_MAIN(TestPgStandby)
#include "tst_pgstandby.moc"
