// Storage of the résumés and the background embedding of their vectors, driven
// directly on a database in a temporary folder.
#include "embedding/embeddingworker.h"
#include "servicetesting.h"
#include "sqlite/sqliteconnection.h"
#include "storage/embeddingtext.h"
#include "storage/recorddatabase.h"
#include "storage/vectorblob.h"

#include <numeric>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <sqlite3.h>
#include <thread>

using namespace servicetesting;

namespace {

// Returns an empty array when the fixture cannot be opened, so a caller has to check for emptiness
// first; otherwise a missing file would be stored as if it were a PDF of no bytes.
QByteArray fixturePdf()
{
    QFile f(QStringLiteral(QUENDA_FIXTURES_DIR "/resumes/es-moderncv-template.pdf"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

qint64 count(const QString& path, const char* sql)
{
    auto db = SqliteConnection::open(path, SQLITE_OPEN_READONLY);
    auto stmt = db->prepare(QString::fromUtf8(sql));
    return stmt && stmt->step() == SQLITE_ROW ? stmt->columnInt64(0) : -1;
}

} // namespace

// The cases share one temporary folder but no rows: each database or file gets a path of its own
// below it, and the folder goes when the test object is destroyed.
class TestRecordStore : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    int m_n = 0;

    // Opens a new database in a folder that does not exist yet (db1, db2 and so on), so it also
    // relies on RecordDatabase::open creating the folder. The counter is raised before use, which
    // keeps a second call within one case from meeting the first one's rows. A failure ends the
    // run, because a function that returns a value cannot use QVERIFY.
    std::unique_ptr<RecordDatabase> open()
    {
        auto db = RecordDatabase::open(m_dir.filePath(QStringLiteral("db%1/records.sqlite3").arg(++m_n)));
        if (!db)
            qFatal("%s", qPrintable(db.error()));
        return std::move(*db);
    }

private Q_SLOTS:
    void onlyOurFilesAreOpened_data()
    {
        QTest::addColumn<QByteArray>("setup"); // SQL run on a fresh file, or empty for text
        QTest::addColumn<bool>("opens");
        QTest::newRow("another program's tables") << QByteArray("CREATE TABLE notes(text);") << false;
        QTest::newRow("our table names, another mark")
            << QByteArray(
                   "CREATE TABLE curriculums(x); CREATE TABLE curriculumFiles(y); PRAGMA user_version=1; "
                   "PRAGMA application_id=7;")
            << false;
        QTest::newRow("a newer schema of ours, unmarked")
            << QByteArray(
                   "CREATE TABLE curriculums(x); CREATE TABLE curriculumFiles(y); PRAGMA user_version=99;")
            << false;
        // An empty setup makes the test write plain text, so the row for an empty SQLite file
        // below needs some SQL of its own; setting user_version to 0 creates no table.
        QTest::newRow("not SQLite") << QByteArray() << false;
        QTest::newRow("empty SQLite file") << QByteArray("PRAGMA user_version=0;") << true;
    }

    void onlyOurFilesAreOpened()
    {
        QFETCH(QByteArray, setup);
        QFETCH(bool, opens);
        // The row's tag is part of the file name, so no two rows meet the same file, and the path
        // that the error must quote contains spaces and, for one row, an apostrophe.
        const QString path = m_dir.filePath(QStringLiteral("other%1.sqlite3").arg(QTest::currentDataTag()));
        if (setup.isEmpty()) {
            QFile text(path);
            QVERIFY(text.open(QIODevice::WriteOnly));
            // Long enough to hold the 100 bytes of a SQLite header, so the file is refused for
            // what it contains and not for being too short.
            text.write(QByteArray(8192, 'x'));
        } else {
            // The connection lives only in this branch: it is closed before the bytes are read
            // below, so they are the file's final state.
            auto db = SqliteConnection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
            QVERIFY(db && db->exec(setup.constData()));
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();

        auto opened = RecordDatabase::open(path);
        QCOMPARE(bool(opened), opens);
        if (!opens) {
            // A refusal has to name the file, leave its bytes as they were and create no
            // write-ahead log beside it, because the file may belong to another program.
            QVERIFY2(opened.error().contains(path), qPrintable(opened.error()));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), before);
            QVERIFY(!QFile::exists(path + QStringLiteral("-wal")));
        }
    }

    void ourFilesAreMarked()
    {
        const QString path = m_dir.filePath(QStringLiteral("marked.sqlite3"));
        // Opens a new connection at each call, so the mark is read from the file as it stands
        // then. A failure gives -1, which differs from the 0 expected further down.
        auto applicationId = [&path] {
            auto db = SqliteConnection::open(path, SQLITE_OPEN_READONLY);
            auto stmt = db->prepare(QStringLiteral("PRAGMA application_id"));
            return stmt && stmt->step() == SQLITE_ROW ? stmt->columnInt64(0) : -1;
        };
        // The database returned here is a temporary and is closed at the end of the statement,
        // before the mark is read.
        QVERIFY(RecordDatabase::open(path));
        QCOMPARE(applicationId(), RecordDatabase::applicationId);
        // A file this service made before it marked them is taken up and marked.
        {
            auto db = SqliteConnection::open(path, SQLITE_OPEN_READWRITE);
            QVERIFY(db->exec("PRAGMA application_id=0"));
        }
        QCOMPARE(applicationId(), 0);
        QVERIFY(RecordDatabase::open(path));
        QCOMPARE(applicationId(), RecordDatabase::applicationId);
    }

    void storesListsReplacesAndRemoves()
    {
        auto db = open();
        DBRecord ana = sampleRecord(QStringLiteral("ana@x.com"), QStringLiteral("Femenino"), {}, {});
        ana.file = fixturePdf();
        QVERIFY(!ana.file->isEmpty());
        // The slash and the apostrophe in this address would break SQL or a path put together by
        // pasting text; put, file and remove all meet it. This résumé has no PDF, unlike the first
        // one.
        const DBRecord luis =
            sampleRecord(QStringLiteral("luis/o'neil@x.com"), QStringLiteral("Masculino"), {}, {});
        const DBRecord eva = sampleRecord(QStringLiteral("eva@x.com"), QStringLiteral("Femenino"), {}, {});
        for (const DBRecord& r : {ana, luis, eva})
            QVERIFY(db->put(r));

        auto rows = db->list();
        QVERIFY(rows);
        QCOMPARE(rows->size(), 3);
        QCOMPARE(rows->at(0).email, ana.email);
        QCOMPARE(rows->at(1).email, luis.email);
        QCOMPARE(rows->at(0).jsonCVData.gender, QStringLiteral("Femenino"));
        QCOMPARE(rows->at(0).invitationMail, std::optional<QString>(ana.invitationMail));
        // The list leaves the PDF out even though this résumé has one stored; the bytes come from
        // file() alone.
        QVERIFY(!rows->at(0).file);

        // The first star unwraps the result of the call; two optionals remain. Both set means a
        // résumé with its PDF, an outer one holding an empty inner one means a résumé without a
        // PDF, and an empty outer one means that no such résumé exists. The three comparisons take
        // these cases in turn.
        QCOMPARE(*db->file(ana.email), std::optional<std::optional<QByteArray>>(ana.file));
        QCOMPARE(*db->file(luis.email),
                 std::optional<std::optional<QByteArray>>(std::optional<QByteArray>()));
        QCOMPARE(*db->file(QStringLiteral("nobody@x.com")), std::optional<std::optional<QByteArray>>());

        // The same e-mail replaces the résumé, which moves to the end; its PDF goes with it.
        DBRecord anaAgain = ana;
        anaAgain.name = QStringLiteral("Ana María");
        anaAgain.file.reset();
        QVERIFY(db->put(anaAgain));
        rows = db->list();
        QCOMPARE(rows->size(), 3);
        QCOMPARE(rows->at(2).email, ana.email);
        QCOMPARE(rows->at(2).name, QStringLiteral("Ana María"));
        QCOMPARE(*db->file(ana.email), std::optional<std::optional<QByteArray>>(std::optional<QByteArray>()));
        // The replaced résumé had the only PDF, so a count of 0 in the file shows that its row was
        // deleted and not just detached.
        QCOMPARE(count(db->path(), "SELECT count(*) FROM curriculumFiles"), 0);

        // Removing an address that is no longer there answers false and is not an error.
        QCOMPARE(*db->remove(luis.email), true);
        QCOMPARE(*db->remove(luis.email), false);
        QCOMPARE(db->list()->size(), 2);
    }

    // At shutdown a list may still be on its way when the database goes: the scan ends
    // with it, without touching what is gone (the sanitizer build checks the memory).
    void listScanOutlivesTheDatabase()
    {
        auto db = open();
        for (int i = 0; i < 3; ++i)
            QVERIFY(db->put(
                sampleRecord(QStringLiteral("r%1@x.com").arg(i), QStringLiteral("Femenino"), {}, {})));
        auto scan = db->startList();
        QVERIFY(scan);
        QStringList emails;
        // A true answer means that the scan has not finished, which makes sure that the database
        // goes while there is still something to read. The comparison after the loop also covers
        // rows delivered by the call that returns false.
        QVERIFY((*scan)->next([&](const ListedRow& row) { emails << QString::fromUtf8(row.email); }, 1));
        db.reset();
        while ((*scan)->next([&](const ListedRow& row) { emails << QString::fromUtf8(row.email); }, 1)) {
        }
        QCOMPARE(emails, (QStringList{QStringLiteral("r0@x.com"), QStringLiteral("r1@x.com"),
                                      QStringLiteral("r2@x.com")}));
        QVERIFY((*scan)->error().isEmpty());
        scan->reset();
    }

    void schemaAndDurability()
    {
        auto db = open();
        const QString path = db->path();
        QVERIFY(db->put(sampleRecord(QStringLiteral("a@x.com"), QStringLiteral("Femenino"), {}, {})));
        db.reset();
        // The résumés hold personal data, so neither the group nor others may read the file, and
        // others may not write it.
        QCOMPARE(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());
        QCOMPARE(count(path, "PRAGMA user_version"), RecordDatabase::schemaVersion);
        QCOMPARE(count(path, "PRAGMA page_size"), RecordDatabase::pageSize);

        auto reopened = RecordDatabase::open(path);
        QVERIFY(reopened);
        QCOMPARE((*reopened)->list()->size(), 1);
        reopened->reset();

        // A database from a newer service is left alone.
        {
            // The braces close this connection before the file is opened again. The refusal below
            // has to quote the version it found, 99.
            auto raw = SqliteConnection::open(path, SQLITE_OPEN_READWRITE);
            QVERIFY(raw->exec("PRAGMA user_version = 99"));
        }
        const auto newer = RecordDatabase::open(path);
        QVERIFY(!newer);
        QVERIFY(newer.error().contains(u"99"));
    }

    // Writers that come while a commit is being made share the next one; a write that
    // fails inside a shared commit fails alone, and every answer says what was stored.
    void concurrentWritesShareCommits()
    {
        auto db = open();
        const QString path = db->path();
        QVERIFY(db->put(sampleRecord(QStringLiteral("bad-old@x.com"), QStringLiteral("Femenino"), {}, {})));
        {
            // The first trigger makes each insert of an address beginning with "bad" fail; bad-old
            // was stored before the trigger existed, so its row is there to be replaced. The
            // second makes an insert slow by counting a recursion of 400,000 rows, which keeps its
            // commit open while other writers arrive.
            auto raw = SqliteConnection::open(path, SQLITE_OPEN_READWRITE);
            QVERIFY(raw->exec(R"sql(
                CREATE TRIGGER refuseBad BEFORE INSERT ON curriculums WHEN NEW.email LIKE 'bad%'
                BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;
                CREATE TRIGGER slowLeader BEFORE INSERT ON curriculums WHEN NEW.email LIKE 'slow%'
                BEGIN SELECT count(*) FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1
                    FROM c WHERE x < 400000) SELECT x FROM c); END;
            )sql"));
        }
        QVERIFY(db->put(sampleRecord(QStringLiteral("old0@x.com"), QStringLiteral("Femenino"), {}, {})));
        QVERIFY(db->put(sampleRecord(QStringLiteral("old1@x.com"), QStringLiteral("Femenino"), {}, {})));
        // Read before the threads start, in ascending id: bad-old, old0, old1. The first two get
        // vectors further down. This works for bad-old because its replacement is refused, so the
        // row keeps its id.
        const auto pending = db->pendingEmbeddings(QStringLiteral("m1"), 0, 10);
        QCOMPARE(pending->size(), 3);
        // The sequence is even when no commit is under way, as checked near the end, and moves by
        // two for each commit, so half of it counts commits.
        const std::uint64_t commitsBefore = db->commitSequence() / 2;

        // The slow write holds the commit; the others queue up behind it meanwhile.
        constexpr int writers = 8;
        constexpr int each = 6;
        std::vector<std::thread> threads;
        std::atomic_int failures{0};
        std::atomic_int unexpected{0};
        std::atomic_bool leaderStarted{false};
        threads.emplace_back([&] {
            leaderStarted = true;
            if (!db->put(sampleRecord(QStringLiteral("slow@x.com"), QStringLiteral("Femenino"), {}, {})))
                ++unexpected;
        });
        while (!leaderStarted)
            std::this_thread::yield();
        // Gives the slow insert time to begin, so that the other writers find a commit in
        // progress.
        QThread::msleep(5);
        for (int t = 0; t < writers; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < each; ++i) {
                    // With t from 0 to 7 and i from 0 to 5, the sum is 0 once, 5 six times and 10
                    // three times: 10 of the 48 writes are refused and 38 are stored.
                    const bool bad = (t + i) % 5 == 0;
                    const QString email =
                        QStringLiteral("%1%2-%3@x.com").arg(bad ? u"bad" : u"good").arg(t).arg(i);
                    // A failed QVERIFY would merely return from the lambda, so the threads count
                    // outcomes in atomics and the main thread checks them after joining. A refused
                    // write must carry the trigger's own message; anything else counts as
                    // unexpected.
                    const auto stored = db->put(sampleRecord(email, QStringLiteral("Masculino"), {}, {}));
                    if (bad && !stored && stored.error().contains(u"refused by the test"))
                        ++failures;
                    else if (bad || !stored)
                        ++unexpected;
                }
            });
        }
        threads.emplace_back([&] {
            // A replacement refused half-way keeps the résumé it would have replaced.
            if (db->put(sampleRecord(QStringLiteral("bad-old@x.com"), QStringLiteral("Masculino"), {}, {})))
                ++unexpected;
            for (int i = 0; i < 2; ++i) {
                const auto stored = db->storeVector(pending->at(i).id, QStringLiteral("m1"),
                                                    vectorblob::pack({1.0f, float(i)}));
                if (!stored || !*stored)
                    ++unexpected;
            }
        });
        for (std::thread& t : threads)
            t.join();

        int bad = 0;
        for (int t = 0; t < writers; ++t)
            for (int i = 0; i < each; ++i)
                bad += (t + i) % 5 == 0;
        QCOMPARE(unexpected.load(), 0);
        QCOMPARE(failures.load(), bad);
        // One slow write, 48 - 10 = 38 good ones and two vectors make 41 successful writes. Fewer
        // commits than that prove that some of them shared one.
        const int stored = 1 + writers * each - bad + 2;
        QCOMPARE(count(path, "SELECT count(*) FROM curriculums WHERE email LIKE 'good%'"),
                 writers * each - bad);
        QCOMPARE(count(path, "SELECT count(*) FROM curriculums WHERE email LIKE 'bad%'"), 1);
        QCOMPARE(count(path, "SELECT count(*) FROM curriculums WHERE email = 'bad-old@x.com' AND "
                             "jsonCVData LIKE '%Femenino%'"),
                 1);
        QCOMPARE(count(path, "SELECT count(*) FROM curriculums WHERE email LIKE 'slow%'"), 1);
        QCOMPARE(count(path, "SELECT count(*) FROM curriculums WHERE vectorModel = 'm1'"), 2);
        const std::uint64_t commits = db->commitSequence() / 2 - commitsBefore;
        QVERIFY2(commits < std::uint64_t(stored), qPrintable(QStringLiteral("%1 commits").arg(commits)));
        QCOMPARE(db->commitSequence() % 2, 0u);

        // The vectors in memory follow the shared commits.
        QHash<qint64, float> inMemory;
        const VectorStore& vectors = db->vectors();
        const VectorStore::View view = vectors.view(vectors.stamp());
        // The vectors stored above were {1, 0} and {1, 1}, so the second component tells which row
        // a vector belongs to; the row at index 1 must have the one above 0.5.
        vectors.forEach(view, 0, view.length, [&](qint64 rowid, const float* v) { inMemory[rowid] = v[1]; });
        QCOMPARE(inMemory.size(), 2);
        QVERIFY(inMemory.value(pending->at(1).id) > 0.5f);
    }

    void pendingEmbeddingsFollowTheModel()
    {
        auto db = open();
        const DBRecord a = sampleRecord(QStringLiteral("a@x.com"), QStringLiteral("Femenino"),
                                        {QStringLiteral("Qt")}, {QStringLiteral("Inglés")});
        const DBRecord b = sampleRecord(QStringLiteral("b@x.com"), QStringLiteral("Masculino"), {}, {});
        QVERIFY(db->put(a));
        QVERIFY(db->put(b));
        // These ids are kept on purpose. The first row is replaced twice below, so at the end its
        // id no longer names a row and storeVector has to answer false for it.
        auto pending = db->pendingEmbeddings(QStringLiteral("m1"), 0, 10);
        QCOMPARE(pending->size(), 2);
        QCOMPARE(pending->at(0).text, embeddingText(a.profession, a.summarizedText, a.jsonCVData));
        QVERIFY(pending->at(0).text.contains(u"Qt") && pending->at(0).text.contains(u"Inglés"));

        const QByteArray vector = vectorblob::pack({1.0f, 0.0f});
        QVERIFY(*db->storeVector(pending->at(0).id, QStringLiteral("m1"), vector));
        QCOMPARE(db->pendingEmbeddings(QStringLiteral("m1"), 0, 10)->size(), 1);
        // The second argument is an id to start after: nothing follows the second row, although
        // that row is itself still pending.
        QCOMPARE(db->pendingEmbeddings(QStringLiteral("m1"), pending->at(1).id, 10)->size(), 0);
        // Another model wants every row again.
        QCOMPARE(db->pendingEmbeddings(QStringLiteral("m0"), 0, 10)->size(), 2);
        QCOMPARE(db->pendingEmbeddings(QStringLiteral("m2"), 0, 10)->size(), 2);

        // Storing the same texts again keeps the vector; other texts drop it.
        DBRecord sameText = a;
        // The name is not part of the embedded text, so the replacement takes over the vector and
        // only the other résumé stays pending. The changed summary further down is part of it,
        // which makes two.
        sameText.name = QStringLiteral("Otra");
        QVERIFY(db->put(sameText));
        QCOMPARE(db->pendingEmbeddings(QStringLiteral("m1"), 0, 10)->size(), 1);
        DBRecord otherText = a;
        otherText.summarizedText = QStringLiteral("Otro resumen");
        QVERIFY(db->put(otherText));
        QCOMPARE(db->pendingEmbeddings(QStringLiteral("m1"), 0, 10)->size(), 2);

        // A vector for a row that was replaced meanwhile is dropped.
        QCOMPARE(*db->storeVector(pending->at(0).id, QStringLiteral("m1"), vector), false);
    }

    // Every search reply carries the count, so it is read from the file once between two
    // commits and served from memory meanwhile (a row deleted behind the database's back
    // is not seen until its next commit); every commit and every model has it right.
    void pendingCountIsReadOncePerCommit()
    {
        auto db = open();
        for (int i = 0; i < 3; ++i)
            QVERIFY(db->put(
                sampleRecord(QStringLiteral("p%1@x.com").arg(i), QStringLiteral("Femenino"), {}, {})));
        QCOMPARE(*db->pendingEmbeddingCount(QStringLiteral("m1")), 3);
        auto foreign = SqliteConnection::open(db->path(), SQLITE_OPEN_READWRITE);
        QVERIFY(foreign);
        QVERIFY(foreign->exec("DELETE FROM curriculums WHERE email = 'p0@x.com'"));
        QCOMPARE(*db->pendingEmbeddingCount(QStringLiteral("m1")), 3);

        // The rows themselves are read from the file, so the deleted one is already missing here
        // while the count above still says 3.
        const auto pending = db->pendingEmbeddings(QStringLiteral("m1"), 0, 10);
        QCOMPARE(pending->size(), 2);
        QVERIFY(*db->storeVector(pending->at(0).id, QStringLiteral("m1"), vectorblob::pack({1.0f, 0.0f})));
        // Storing the vector commits, so the count is read again: of the two rows left, one has a
        // vector for m1. For m2 both are pending, and an empty model name counts just the row that
        // has no vector at all. Asking for m1 again shows that one model's number is not returned
        // for another.
        QCOMPARE(*db->pendingEmbeddingCount(QStringLiteral("m1")), 1);
        QCOMPARE(*db->pendingEmbeddingCount(QStringLiteral("m2")), 2);
        QCOMPARE(*db->pendingEmbeddingCount(QString()), 1);
        QCOMPARE(*db->pendingEmbeddingCount(QStringLiteral("m1")), 1);
        QVERIFY(db->put(sampleRecord(QStringLiteral("p3@x.com"), QStringLiteral("Femenino"), {}, {})));
        QCOMPARE(*db->pendingEmbeddingCount(QStringLiteral("m1")), 2);
        QVERIFY(*db->remove(QStringLiteral("p3@x.com")));
        QCOMPARE(*db->pendingEmbeddingCount(QStringLiteral("m1")), 1);
    }

    void workerEmbedsRetriesAndSkipsRejectedRows()
    {
        auto db = open();
        FakeOllama ollama;
        QVERIFY(ollama.listen());
        const DBRecord first =
            sampleRecord(QStringLiteral("first@x.com"), QStringLiteral("Femenino"), {}, {});
        const DBRecord second =
            sampleRecord(QStringLiteral("second@x.com"), QStringLiteral("Femenino"), {}, {});
        QVERIFY(db->put(first));
        QVERIFY(db->put(second));
        // Taken before the worker runs, because the texts and ids can no longer be listed as
        // pending once the vectors are stored.
        const auto ids = db->pendingEmbeddings(QStringLiteral("m1"), 0, 10);
        QCOMPARE(ids->size(), 2);

        ollama.setDown(true);
        QThreadPool pool;
        EmbeddingWorker::Options options;
        options.ollamaUrl = QUrl(ollama.baseUrl());
        options.model = QStringLiteral("m1");
        // Short waits, so that the retries while the server is down take a fraction of a second.
        options.firstRetry = std::chrono::milliseconds(40);
        options.maxRetry = std::chrono::milliseconds(80);
        EmbeddingWorker worker(*db, pool, options);
        QSignalSpy embedded(&worker, &EmbeddingWorker::embedded);
        worker.start();
        QTRY_VERIFY(ollama.embedRequests() >= 2); // tried, cut off, tried again
        QCOMPARE(embedded.size(), 0);

        // Back, but it turns the first row's text away once: the batch of both is refused,
        // each is sent on its own, and the second row goes first.
        const int before = ollama.embedRequests();
        // The first refusal answers the batch of two and the second answers the first text sent
        // alone. The requests are therefore 2, 1, 1, 1 texts long: batch refused, first refused,
        // second accepted, first accepted on its next try.
        ollama.server().enqueue("POST", "/api/embed", FakeReply::json(400, R"({"error":"input too long"})"));
        ollama.server().enqueue("POST", "/api/embed", FakeReply::json(400, R"({"error":"input too long"})"));
        ollama.setDown(false);
        QTRY_COMPARE(embedded.size(), 2);
        QCOMPARE(embedded.at(0).at(0).toLongLong(), ids->at(1).id);
        QCOMPARE(embedded.at(1).at(0).toLongLong(), ids->at(0).id);
        QCOMPARE(ollama.inputsPerRequest().mid(before), (QList<int>{2, 1, 1, 1}));

        // The stored vector is the server's, at unit length.
        auto raw = SqliteConnection::open(db->path(), SQLITE_OPEN_READONLY);
        auto stmt = raw->prepare(
            QStringLiteral("SELECT vector, vectorModel FROM curriculums WHERE email = 'second@x.com'"));
        QCOMPARE(stmt->step(), SQLITE_ROW);
        const std::vector<float> stored = vectorblob::unpack(stmt->columnBlob(0));
        const std::vector<float> expected = fakeEmbedding(QStringLiteral("m1"), ids->at(1).text);
        QCOMPARE(stored.size(), expected.size());
        for (std::size_t i = 0; i < stored.size(); ++i)
            QVERIFY(qAbs(stored[i] - expected[i]) < 1e-6);
        QCOMPARE(stmt->columnText(1), QStringLiteral("m1"));

        // A new résumé is picked up as soon as the worker is told.
        QTRY_VERIFY(!worker.isWorking());
        QVERIFY(db->put(sampleRecord(QStringLiteral("new@x.com"), QStringLiteral("Femenino"), {}, {})));
        worker.wake();
        QTRY_COMPARE(embedded.size(), 3);
        QCOMPARE(db->pendingEmbeddings(QStringLiteral("m1"), 0, 10)->size(), 0);
        const QList<int> texts = ollama.inputsPerRequest();
        // Compares with the number of texts sent, not of requests: the model must have been asked
        // for once per text, refused texts included.
        QCOMPARE(ollama.modelsAsked().count(QStringLiteral("m1")),
                 std::accumulate(texts.begin(), texts.end(), 0));
        // The worker and the database are destroyed when this function returns, so the worker is
        // stopped first and its tasks in the pool are waited for.
        worker.stop();
        pool.waitForDone();
    }
};

// Runs the cases with an application object but without a display; the worker's signals and the
// QTRY macros need its event loop. The moc file is included because the class with Q_OBJECT is
// defined in this source file.
QTEST_GUILESS_MAIN(TestRecordStore)
#include "tst_recordstore.moc"
