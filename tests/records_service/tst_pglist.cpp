// The list of résumés on PostgreSQL read a piece at a time, as a slow client takes it:
// between pieces it holds no query, connection or snapshot on the server, and it goes
// on from the last row it handed out, as the SQLite list does.
#include "pgcluster.h"
#include "postgres/pgrecordstore.h"

#include <QTest>

class TestPgList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listHoldsNothingBetweenPieces();
};

void TestPgList::listHoldsNothingBetweenPieces()
{
    PgCluster cluster;
    if (!cluster.failure().isEmpty())
        QSKIP(qPrintable(cluster.failure()));
    const QByteArray address = cluster.address("list").toUtf8();
    auto store = PgRecordStore::open(address);
    QVERIFY(store);
    // Far more than the sockets' buffers hold: a query left running would be stuck
    // sending.
    QVERIFY(cluster.psql("list",
                         "INSERT INTO quenda_records.curriculums (email, name, profession, jsoncvdata, "
                         "summarizedtext, invitationmail, createdat, updatedat) "
                         "SELECT 'l' || i || '@example.com', 'N', 'P', '{\"a\":\"' || repeat('x', 20000) "
                         "|| '\"}', 'S', 'M', '', '' FROM generate_series(1, 2000) i"));
    auto scan = (*store)->startListing();
    QVERIFY(scan);
    QStringList listed;
    const auto take = [&](const ListedRow& row) { listed << QString::fromUtf8(row.email); };
    QVERIFY((*scan)->next(take, 16));
    (*scan)->pause();
    QCOMPARE(listed.size(), 16);

    QString out;
    QVERIFY(cluster.psql("list",
                         "SELECT count(*) FROM pg_stat_activity WHERE datname = 'list' AND "
                         "(state <> 'idle' OR backend_xmin IS NOT NULL) AND pid <> pg_backend_pid()",
                         &out));
    QCOMPARE(out.trimmed(), QString("0"));

    // Written meanwhile: a résumé not reached yet removed, one already listed replaced
    // (it comes again at the end), a new one.
    QVERIFY((*store)->remove("l100@example.com").value());
    DBRecord again;
    again.name = "Otra";
    again.profession = "P";
    again.email = "l3@example.com";
    again.summarizedText = "S";
    again.invitationMail = "M";
    again.jsonCVData = "{}";
    QVERIFY((*store)->put(again));
    again.email = "nueva@example.com";
    QVERIFY((*store)->put(again));
    while ((*scan)->next(take, 16))
        (*scan)->pause();
    QVERIFY2((*scan)->error().isEmpty(), qPrintable((*scan)->error()));

    QStringList expected;
    for (int i = 1; i <= 2000; ++i)
        if (i != 100)
            expected << QString("l%1@example.com").arg(i);
    expected << "l3@example.com"
             << "nueva@example.com";
    QCOMPARE(listed.size(), expected.size());
    QCOMPARE(listed, expected);
}

QTEST_GUILESS_MAIN(TestPgList)
#include "tst_pglist.moc"
