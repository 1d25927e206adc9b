// The search dialect on SQLite: the translation of "::", the registered functions,
// the two-step plan of top-n searches, and the guarded engine that runs client SQL.
#include "search/boundedfunctions.h"
#include "search/jsonarrayscan.h"
#include "search/searchengine.h"
#include "search/searchfunctions.h"
#include "search/searchsqltranslator.h"
#include "search/topkplan.h"
#include "servicetesting.h"
#include "sqlite/sqliteconnection.h"
#include "storage/recorddatabase.h"
#include "storage/vectorblob.h"

#include <atomic>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <sqlite3.h>

using namespace servicetesting;

namespace {

// The exact texts the searches send.
const QString structuredExample =
    QStringLiteral("select name,profession,email,summarizedText,invitationMail,jsonCVData,100.0 as score "
                   "from curriculums where "
                   "jsonCVData::gender = '\"Femenino\"' AND "
                   "JSON_ARRAY_CONTAINS_STRING(jsonCVData::techSkills,'Fotografía') AND "
                   "JSON_ARRAY_CONTAINS_STRING(jsonCVData::languages,'Inglés')");
const QString semanticExample = QStringLiteral(
    "select name,profession,email,summarizedText,invitationMail,jsonCVData,GREATEST(0, LEAST(100, "
    "(dot_product(vector, JSON_ARRAY_PACK('[0.1,-0.25,2e-05]')) + 1) * 50)) AS score from curriculums where "
    "jsonCVData::gender = '\"Masculino\"' ORDER BY score DESC LIMIT 5");

// The failure of a result, or nothing (QVERIFY2 builds its message even on success).
template <class T, class E> QString why(const tl::expected<T, E>& result)
{
    if (result)
        return {};
    if constexpr (std::is_same_v<E, QString>)
        return result.error();
    else
        return result.error().message;
}

// `count` résumés without vectors, r0@x.com upwards.
QList<QPair<DBRecord, std::vector<float>>> plainRecords(int count)
{
    QList<QPair<DBRecord, std::vector<float>>> records;
    for (int i = 0; i < count; ++i)
        records.append(
            {sampleRecord(QStringLiteral("r%1@x.com").arg(i), QStringLiteral("Femenino"), {}, {}), {}});
    return records;
}

QStringList emails(const QJsonArray& rows)
{
    QStringList out;
    for (const QJsonValue& row : rows)
        out.append(row.toObject().value(u"email").toString());
    return out;
}

} // namespace

class TestSearchSql : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<RecordDatabase> m_db;
    int m_dbCount = 0;

    // A fresh database holding `records`, each with the vector given (none when empty).
    RecordDatabase& freshDatabase(const QList<QPair<DBRecord, std::vector<float>>>& records)
    {
        m_db.reset();
        auto db = RecordDatabase::open(m_dir.filePath(QStringLiteral("search%1.sqlite3").arg(++m_dbCount)));
        if (!db)
            qFatal("%s", qPrintable(db.error()));
        m_db = std::move(*db);
        QList<RecordDatabase::BulkRow> rows;
        for (const auto& [record, vector] : records)
            rows.append({record, vector.empty() ? QByteArray() : vectorblob::pack(vector),
                         QStringLiteral("test-model")});
        if (auto r = m_db->putMany(rows); !r)
            qFatal("%s", qPrintable(r.error()));
        return *m_db;
    }

    // quote(expression) on a bare connection, with SQLite's own built-ins or with the
    // bounded ones in their place.
    static QString evaluateBuiltIn(const QString& expression, bool bounded)
    {
        auto db = SqliteConnection::open(QStringLiteral(":memory:"), SQLITE_OPEN_READWRITE);
        if (bounded)
            registerBoundedFunctions(
                db->handle(), [](void*) { return false; }, nullptr);
        auto stmt = db->prepare(QStringLiteral("SELECT quote(") + expression + QLatin1Char(')'));
        if (!stmt)
            return QStringLiteral("error: ") + stmt.error();
        if (stmt->step() != SQLITE_ROW)
            return QStringLiteral("error: ") + db->errorMessage();
        return stmt->columnText(0);
    }

    QString evaluate(const QString& expression)
    {
        auto db = SqliteConnection::open(QStringLiteral(":memory:"), SQLITE_OPEN_READWRITE);
        registerSearchFunctions(db->handle());
        auto stmt = db->prepare(QStringLiteral("SELECT quote(") + expression + QLatin1Char(')'));
        if (!stmt)
            return QStringLiteral("error: ") + stmt.error();
        if (stmt->step() != SQLITE_ROW)
            return QStringLiteral("error: ") + db->errorMessage();
        return stmt->columnText(0);
    }

private Q_SLOTS:
    void translation_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("gender test") << QStringLiteral("where jsonCVData::gender = '\"Femenino\"'")
                                     << QStringLiteral("where (jsonCVData->'gender') = '\"Femenino\"'");
        QTest::newRow("function argument")
            << QStringLiteral("JSON_ARRAY_CONTAINS_STRING(jsonCVData::techSkills,'C++')")
            << QStringLiteral("JSON_ARRAY_CONTAINS_STRING((jsonCVData->'techSkills'),'C++')");
        QTest::newRow("inside a literal untouched")
            << QStringLiteral("select 'a::b', \"x::y\" from t -- c::d\n/* e::f */")
            << QStringLiteral("select 'a::b', \"x::y\" from t -- c::d\n/* e::f */");
        QTest::newRow("doubled quote then path")
            << QStringLiteral("JSON_ARRAY_CONTAINS_STRING(jsonCVData::softSkills,'Don''t::stop') AND a::b")
            << QStringLiteral(
                   "JSON_ARRAY_CONTAINS_STRING((jsonCVData->'softSkills'),'Don''t::stop') AND (a->'b')");
        QTest::newRow("chained and qualified") << QStringLiteral("curriculums.jsonCVData::a::b")
                                               << QStringLiteral("((curriculums.jsonCVData->'a')->'b')");
        QTest::newRow("after a call")
            << QStringLiteral("json(jsonCVData)::gender") << QStringLiteral("(json(jsonCVData)->'gender')");
        QTest::newRow("quoted member")
            << QStringLiteral("jsonCVData::\"it's\"") << QStringLiteral("(jsonCVData->'$.\"it''s\"')");
        QTest::newRow("spaces around")
            << QStringLiteral("jsonCVData :: gender") << QStringLiteral("(jsonCVData->'gender')");
        QTest::newRow("paths of groups") << QStringLiteral("((x)::a)::b + f((y))::c")
                                         << QStringLiteral("((((x)->'a'))->'b') + (f((y))->'c')");
    }

    void translation()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        const auto translated = translateSearchSql(input);
        QVERIFY2(translated.has_value(), qPrintable(why(translated)));
        QCOMPARE(*translated, expected);
    }

    void translationOfAMegabyteIsQuick_data()
    {
        QTest::addColumn<QString>("head");
        QTest::addColumn<QString>("repeated");
        QTest::addColumn<QString>("tail");
        QTest::newRow("chained paths") << QStringLiteral("name") << QStringLiteral("::a") << QString();
        QTest::newRow("paths of nested groups")
            << QStringLiteral("(name)") << QStringLiteral("::a)") << QString();
        QTest::newRow("spaces before each path")
            << QStringLiteral("name") << QStringLiteral("   ::a") << QString();
    }

    void translationOfAMegabyteIsQuick()
    {
        // Each '::' wraps everything before it: work that grows with what came before
        // takes most of a minute on a megabyte; linear work takes well under a second
        // (the bound leaves room for slow sanitizer builds).
        QFETCH(QString, head);
        QFETCH(QString, repeated);
        const qsizetype count = (1 << 20) / repeated.size();
        QString sql = repeated.endsWith(u')') ? QString(count, u'(') + head : head;
        sql.reserve(sql.size() + count * repeated.size());
        for (qsizetype i = 0; i < count; ++i)
            sql += repeated;
        QElapsedTimer timer;
        timer.start();
        const auto translated = translateSearchSql(sql);
        const qint64 elapsed = timer.elapsed();
        QVERIFY2(translated.has_value(), qPrintable(why(translated)));
        QVERIFY2(elapsed < 10000, qPrintable(QStringLiteral("%1 ms").arg(elapsed)));
        QCOMPARE(translated->count(u"->'a')"), count);
    }

    void translationErrors()
    {
        QVERIFY(!translateSearchSql(u"select ::gender from curriculums"));
        QVERIFY(!translateSearchSql(u"select jsonCVData::, name from curriculums"));
        QVERIFY(!translateSearchSql(u"select jsonCVData::"));
        QVERIFY(!translateSearchSql(u"select jsonCVData::'x' from curriculums"));
    }

    void functions_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("expected");
        QTest::newRow("pack") << QStringLiteral("hex(JSON_ARRAY_PACK('[1.0, -2, 2e-05]'))")
                              << QStringLiteral("'0000803F000000C0ACC5A737'");
        QTest::newRow("pack empty") << QStringLiteral("length(JSON_ARRAY_PACK('[]'))") << QStringLiteral("0");
        QTest::newRow("pack error") << QStringLiteral("JSON_ARRAY_PACK('[1, \"a\"]')")
                                    << QStringLiteral("error: JSON_ARRAY_PACK: element 1 is not a number");
        QTest::newRow("dot") << QStringLiteral(
                                    "dot_product(JSON_ARRAY_PACK('[1,2,3]'), JSON_ARRAY_PACK('[4,-5,0.5]'))")
                             << QStringLiteral("-4.5");
        QTest::newRow("dot long") << QStringLiteral("dot_product(JSON_ARRAY_PACK('[1,1,1,1,1,1,1,1,1,1,1]'), "
                                                    "JSON_ARRAY_PACK('[1,2,3,4,5,6,7,8,9,10,11]'))")
                                  << QStringLiteral("66.0");
        QTest::newRow("dot of null") << QStringLiteral("dot_product(NULL, JSON_ARRAY_PACK('[1]'))")
                                     << QStringLiteral("NULL");
        QTest::newRow("dot of other lengths")
            << QStringLiteral("dot_product(JSON_ARRAY_PACK('[1,2]'), JSON_ARRAY_PACK('[1]'))")
            << QStringLiteral("NULL");
        QTest::newRow("dot of text") << QStringLiteral("dot_product('[1]', JSON_ARRAY_PACK('[1]'))")
                                     << QStringLiteral(
                                            "error: dot_product: both arguments must be vectors (see "
                                            "JSON_ARRAY_PACK)");
        QTest::newRow("greatest") << QStringLiteral("GREATEST(0, LEAST(100, 123.5))")
                                  << QStringLiteral("100");
        QTest::newRow("greatest low")
            << QStringLiteral("GREATEST(0, LEAST(100, -3.5))") << QStringLiteral("0");
        QTest::newRow("greatest mid")
            << QStringLiteral("GREATEST(0, LEAST(100, 42.25))") << QStringLiteral("42.25");
        QTest::newRow("greatest null") << QStringLiteral("GREATEST(0, NULL)") << QStringLiteral("NULL");
        QTest::newRow("greatest text")
            << QStringLiteral("GREATEST('abc', 'abd', 'ab')") << QStringLiteral("'abd'");
        QTest::newRow("least one argument")
            << QStringLiteral("LEAST(1)") << QStringLiteral("error: LEAST needs at least two arguments");
        QTest::newRow("contains") << QStringLiteral("JSON_ARRAY_CONTAINS_STRING('[\"Qt\", \"C++\"]', 'C++')")
                                  << QStringLiteral("1");
        QTest::newRow("contains is exact")
            << QStringLiteral("JSON_ARRAY_CONTAINS_STRING('[\"Qt\"]', 'qt')") << QStringLiteral("0");
        QTest::newRow("contains null")
            << QStringLiteral("JSON_ARRAY_CONTAINS_STRING(NULL, 'qt')") << QStringLiteral("NULL");
        QTest::newRow("path yields JSON text")
            << QStringLiteral("'{\"gender\":\"Femenino\"}'->'gender'") << QStringLiteral("'\"Femenino\"'");
    }

    void functions()
    {
        QFETCH(QString, expression);
        QFETCH(QString, expected);
        QCOMPARE(evaluate(expression), expected);
    }

    void boundedFunctionsAnswerAsTheBuiltIns_data()
    {
        QTest::addColumn<QString>("expression");
        const char* const expressions[] = {
            "instr('hello world', 'o')",
            "instr('hello', '')",
            "instr('', 'a')",
            "instr(NULL, 'a')",
            "instr('a', NULL)",
            "instr('ñañaña', 'ña')",
            "instr('añbñc', 'c')",
            "instr('abc', 'abcd')",
            "instr(x'0102030203', x'0302')",
            "instr(x'41C3A942', 'B')",
            "instr(12345, 34)",
            "instr('aé', x'A9')",
            "instr('aaab', 'aab')",
            "replace('banana', 'an', 'AN')",
            "replace('banana', '', 'x')",
            "replace(123, 2, 'z')",
            "replace('aaaa', 'aa', 'b')",
            "replace('abc', 'b', '')",
            "replace('abc', 'b', NULL)",
            "replace(NULL, 'b', 'c')",
            "replace('abc', NULL, 'c')",
            "replace('ñu', 'ñ', 'nn')",
            "replace(x'616263', 'b', 'X')",
            "replace('abc', 'abc', 'xyz')",
            "replace(42, '', 'x')",
            "trim('  a b  ')",
            "ltrim('  a  ')",
            "rtrim('  a  ')",
            "trim('xxaxx', 'x')",
            "trim('ñaña', 'ñ')",
            "trim('abcba', 'ab')",
            "trim('abc', '')",
            "trim(NULL)",
            "trim('a', NULL)",
            "rtrim('añ', x'A4')",
            "ltrim(x'C3A46162', x'C3')",
            "trim(123.5, '15')",
            "trim('éaé', 'éé')",
            "'Hello' LIKE 'h%O'",
            "'Hello' LIKE 'H_llo'",
            "'Hello' LIKE 'H_lo'",
            "'abc' LIKE '%'",
            "'' LIKE '%'",
            "'' LIKE '_'",
            "'ÑU' LIKE 'ñu'",
            "'ñu' LIKE '_u'",
            "'a%b' LIKE 'a!%b' ESCAPE '!'",
            "'axb' LIKE 'a!%b' ESCAPE '!'",
            "'a%b' LIKE 'a%%b' ESCAPE '%'",
            "'ab' LIKE 'a%%b' ESCAPE '%'",
            "'a_b' LIKE 'a__b' ESCAPE '_'",
            "'ab' LIKE 'a!' ESCAPE '!'",
            "'ab' LIKE 'ab' ESCAPE 'xy'",
            "'ab' LIKE 'ab' ESCAPE ''",
            "NULL LIKE 'a'",
            "'a' LIKE NULL",
            "'a' LIKE 'a' ESCAPE NULL",
            "'mississippi' LIKE '%iss%ppi'",
            "'mississippi' LIKE '%is_s%i'",
            "'aaa' LIKE '%a%a%a%a'",
            "123 LIKE '1%3'",
            "'a[b' LIKE 'a[b'",
            "'x' || char(0) || 'y' LIKE 'x'",
            "'Hello' GLOB 'H*o'",
            "'Hello' GLOB 'h*'",
            "'Hello' GLOB 'H?llo'",
            "'b' GLOB '[abc]'",
            "'d' GLOB '[abc]'",
            "'d' GLOB '[^abc]'",
            "'m' GLOB '[a-z]'",
            "'-' GLOB '[a-]'",
            "']' GLOB '[]]'",
            "']' GLOB '[^]]'",
            "'a' GLOB '[a'",
            "'ab' GLOB '*[b]'",
            "'é' GLOB '[à-ê]'",
            "'abc' GLOB '*'",
            "'' GLOB '*'",
            "'' GLOB '?'",
            "'a*b' GLOB 'a[*]b'",
            "'xay' GLOB '*[ab]*'",
            "'c' GLOB '[z-a]'",
            "'a' GLOB 'a' || char(0) || 'b'",
        };
        for (const char* expression : expressions)
            QTest::newRow(expression) << QString::fromUtf8(expression);
    }

    void boundedFunctionsAnswerAsTheBuiltIns()
    {
        QFETCH(QString, expression);
        QCOMPARE(evaluateBuiltIn(expression, true), evaluateBuiltIn(expression, false));
    }

    void searchesEndWithinTheirLimitWhateverTheyCall_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("value"); // quote() of the answer, or empty: stopped at the limit
        // Each takes minutes to hours inside one call of SQLite's own version.
        const QString big = QStringLiteral("printf('%.*c', 3000000, 'a')");
        const QString needle = QStringLiteral("(printf('%.*c', 1000000, 'a') || 'b')");
        QTest::newRow("instr") << QStringLiteral("instr(%1, %2)").arg(big, needle) << QStringLiteral("0");
        QTest::newRow("replace") << QStringLiteral("length(replace(%1, %2, 'x'))").arg(big, needle)
                                 << QStringLiteral("3000000");
        QTest::newRow("trim")
            << QStringLiteral("length(trim(printf('%.*c', 2000000, 'b'), %1 || 'b'))").arg(big)
            << QStringLiteral("0");
        QTest::newRow("like") << QStringLiteral("%1 LIKE '%' || printf('%.*c', 40000, 'a') || 'b'").arg(big)
                              << QString();
        QTest::newRow("glob") << QStringLiteral("%1 GLOB '*' || printf('%.*c', 40000, 'a') || 'b'").arg(big)
                              << QString();
    }

    void searchesEndWithinTheirLimitWhateverTheyCall()
    {
        QFETCH(QString, expression);
        QFETCH(QString, value);
        RecordDatabase& db = freshDatabase(
            {{sampleRecord(QStringLiteral("a@x.com"), QStringLiteral("Femenino"), {}, {}), {}}});
        SearchEngine::Limits limits;
        // Room for the linear ones to finish even in a sanitizer build.
        limits.timeLimit = std::chrono::milliseconds(2000);
        SearchEngine engine(db.path(), &db, limits);
        QElapsedTimer clock;
        clock.start();
        const auto rows =
            engine.run(QStringLiteral("select quote(%1) as v from curriculums").arg(expression));
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QStringLiteral("%1 ms").arg(clock.elapsed())));
        if (value.isEmpty()) {
            QVERIFY(!rows);
            QVERIFY2(rows.error().kind == SearchError::Kind::timeLimit, qPrintable(rows.error().message));
        } else {
            QVERIFY2(rows, qPrintable(why(rows)));
            QCOMPARE(rows->first().toObject().value(u"v").toString(), value);
        }
    }

    void replyIsTheTextQtJsonWouldWrite()
    {
        DBRecord record =
            sampleRecord(QStringLiteral("a@x.com"), QStringLiteral("Femenino"), {"C++"}, {"Inglés"});
        record.name = QStringLiteral("Zoë \"Quote\" \\ tab\t");
        RecordDatabase& db = freshDatabase({{record, {0.5f, -0.25f}}});
        SearchEngine engine(db.path(), &db, {});
        const auto rows = engine.runToJson(QStringLiteral(
            "select name, jsonCVData, vector, x'' as empty, x'00ff10' as bytes, 0.1 as tenth, 1e300 as huge, "
            "-0.0 as negativeZero, 3 as three, NULL as nil, 1 as dup, 2 as dup, 'é' as \"ñame\", "
            "CAST(x'ff41' AS TEXT) as broken, '{\"not\": cv' as jsonCVDataText, 100.0 as score, "
            "0.0/0 as nan, 'x' as B, 'y' as a from curriculums"));
        QVERIFY2(rows, qPrintable(why(rows)));
        // Read and written again by Qt, the text comes back byte for byte.
        const QJsonDocument parsed = QJsonDocument::fromJson(*rows);
        QVERIFY(parsed.isArray());
        QCOMPARE(parsed.toJson(QJsonDocument::Compact), *rows);
        const QJsonObject row = parsed.array().first().toObject();
        QCOMPARE(row.value(u"dup").toInt(), 2); // the last of equal names, as QJsonObject::insert
        QCOMPARE(row.value(u"bytes").toArray(), QJsonArray({0, 255, 16}));
        QCOMPARE(row.value(u"empty").toArray(), QJsonArray());
        QCOMPARE(row.value(u"broken").toString(), QStringLiteral("\uFFFDA"));
        QVERIFY(row.value(u"jsonCVData").isObject());
        QCOMPARE(row.value(u"nan"), QJsonValue(QJsonValue::Null));
        QCOMPARE(row.value(u"vector").toArray().size(), 8);
    }

    void replyBudget_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<qint64>("budget");
        QTest::addColumn<bool>("fits");
        const QString texts =
            QStringLiteral("select printf('%.*c', 1000, 'a') as t, 1 as score from curriculums");
        QTest::newRow("rows within") << texts << qint64(64 * 1024) << true;
        QTest::newRow("rows past") << texts << qint64(20 * 1024) << false;
        QTest::newRow("one long text")
            << QStringLiteral("select printf('%.*c', 30000, 'a') as t from curriculums limit 1")
            << qint64(20 * 1024) << false;
        QTest::newRow("blob past") << QStringLiteral("select zeroblob(20000) as b from curriculums limit 1")
                                   << qint64(20 * 1024) << false;
        QTest::newRow("three 60 MB blobs")
            << QStringLiteral(
                   "select zeroblob(60000000) as a, zeroblob(60000000) as b, zeroblob(60000000) as c "
                   "from curriculums")
            << SearchEngine::Limits().maxReplyBytes << false;
    }

    void replyBudget()
    {
        QFETCH(QString, sql);
        QFETCH(qint64, budget);
        QFETCH(bool, fits);
        RecordDatabase& db = freshDatabase(plainRecords(30));
        SearchEngine::Limits limits;
        limits.maxReplyBytes = budget;
        SearchEngine engine(db.path(), &db, limits);
        const qint64 peakBefore = processMemoryKiB(0, "VmHWM");
        const auto rows = engine.runToJson(sql);
        if (fits) {
            QVERIFY2(rows, qPrintable(why(rows)));
            QVERIFY(rows->size() <= budget);
        } else {
            QVERIFY(!rows);
            // A slow (sanitizer) build may meet the time limit while SQLite makes the blobs.
            QVERIFY2(rows.error().kind == SearchError::Kind::tooLarge ||
                         rows.error().kind == SearchError::Kind::timeLimit,
                     qPrintable(rows.error().message));
        }
        // Refused before the byte lists are made, which took gigabytes; what remains is
        // SQLite's own 180 MB for the three blobs.
        if (memoryIsMeasurable)
            QVERIFY2(
                processMemoryKiB(0, "VmHWM") - peakBefore < 400 * 1024,
                qPrintable(QStringLiteral("%1 KiB more").arg(processMemoryKiB(0, "VmHWM") - peakBefore)));
    }

    void walStaysBoundedUnderOverlappingSearches()
    {
        RecordDatabase& db = freshDatabase(plainRecords(40));
        SearchEngine::Limits limits;
        limits.timeLimit = std::chrono::milliseconds(150);
        SearchEngine engine(db.path(), &db, limits);
        QThreadPool checkpoints;
        std::atomic_bool checkpointing{false};
        db.setWalLimit(64, [&] {
            if (!checkpointing.exchange(true))
                checkpoints.start([&] {
                    engine.runWithoutSearches([&] { db.checkpoint(); });
                    checkpointing = false;
                });
        });
        // Two searchers keep a snapshot open at every moment while the writes go on.
        std::atomic_bool stop{false};
        QThreadPool searchers;
        searchers.setMaxThreadCount(2);
        for (int i = 0; i < 2; ++i)
            searchers.start([&] {
                while (!stop)
                    engine.run(QStringLiteral(
                        "select count(*) from curriculums a, curriculums b, curriculums c, curriculums d"));
            });
        DBRecord record = sampleRecord(QStringLiteral("r0@x.com"), QStringLiteral("Femenino"), {}, {});
        record.summarizedText = QString(20000, u's');
        const QString wal = db.path() + QStringLiteral("-wal");
        qint64 largest = 0;
        qint64 last = 0;
        int emptied = 0;
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; clock.elapsed() < 2500; ++i) {
            record.email = QStringLiteral("r%1@x.com").arg(i % 40);
            QVERIFY(db.put(record));
            const qint64 size = QFileInfo(wal).size();
            emptied += size < last;
            last = size;
            largest = std::max(largest, size);
        }
        stop = true;
        searchers.waitForDone();
        checkpoints.waitForDone();
        db.setWalLimit(0, {});
        // Emptied again and again, where it only grew; how far it gets in between depends on
        // how fast the machine writes.
        QVERIFY2(emptied >= 2, qPrintable(QString::number(emptied)));
        QVERIFY2(largest < 32 * 1024 * 1024, qPrintable(QStringLiteral("%1 bytes").arg(largest)));
    }

    void limitCountsFromArrival()
    {
        // Whatever came before the search itself (decoding, waiting for a worker) is part
        // of its time.
        RecordDatabase& db = freshDatabase(
            {{sampleRecord(QStringLiteral("a@x.com"), QStringLiteral("Femenino"), {}, {}), {}}});
        SearchEngine::Limits limits;
        limits.timeLimit = std::chrono::milliseconds(200);
        SearchEngine engine(db.path(), &db, limits);
        const auto late = engine.run(QStringLiteral("select count(*) from curriculums a, curriculums b"),
                                     SearchConnection::Clock::now() - std::chrono::seconds(1));
        QVERIFY(!late);
        QCOMPARE(late.error().kind, SearchError::Kind::timeLimit);
        QVERIFY(engine.run(QStringLiteral("select count(*) from curriculums a, curriculums b")));
    }

    void arrayScan_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QByteArray>("needle");
        QTest::addColumn<bool>("found");
        QTest::newRow("plain") << QByteArray("[\"Inglés\", \"Español\"]") << QByteArray("Español") << true;
        QTest::newRow("escaped") << QByteArray("[\"Ingl\\u00e9s\"]") << QByteArray("Inglés") << true;
        QTest::newRow("surrogates") << QByteArray("[\"\\ud83d\\ude00\"]") << QByteArray("😀") << true;
        QTest::newRow("quote inside")
            << QByteArray("[\"say \\\"hi\\\"\"]") << QByteArray("say \"hi\"") << true;
        QTest::newRow("nested values skipped")
            << QByteArray("[1, {\"a\": [\"x\"]}, [true, null], \"x\"]") << QByteArray("x") << true;
        QTest::newRow("only nested") << QByteArray("[[\"x\"], {\"x\": \"x\"}]") << QByteArray("x") << false;
        QTest::newRow("not an array") << QByteArray("\"x\"") << QByteArray("x") << false;
        QTest::newRow("broken") << QByteArray("[\"x\", ") << QByteArray("x") << false;
        QTest::newRow("trailing text") << QByteArray("[\"x\"] y") << QByteArray("x") << false;
        QTest::newRow("empty") << QByteArray("[]") << QByteArray("") << false;
    }

    void arrayScan()
    {
        QFETCH(QByteArray, json);
        QFETCH(QByteArray, needle);
        QFETCH(bool, found);
        QCOMPARE(jsonArrayContainsString(json.toStdString(), needle.toStdString()), found);
    }

    void plan()
    {
        const auto semantic = planTopK(*translateSearchSql(semanticExample));
        QVERIFY(semantic);
        QVERIFY(semantic->descending);
        QCOMPARE(semantic->limit, 5);
        QVERIFY(semantic->key.startsWith(u"GREATEST(0, LEAST(100, (dot_product(vector"));
        QCOMPARE(semantic->condition, QStringLiteral("(jsonCVData->'gender') = '\"Masculino\"'"));
        QVERIFY(semantic->fetchSql().startsWith(u"SELECT name,profession,email,"));

        // Forms whose answer two steps could change stay with SQLite's own plan.
        const QStringList others = {
            structuredExample,
            QStringLiteral("select name, random() as r from curriculums order by r limit 5"),
            QStringLiteral("select name from curriculums order by name limit 5 offset 2"),
            QStringLiteral("select count(*) as n from curriculums order by n limit 5"),
            QStringLiteral(
                "select name from curriculums where id in (select id from curriculums) order by id limit 5"),
            QStringLiteral("select distinct name from curriculums order by name limit 5"),
            QStringLiteral("select name, length(name) as l from curriculums where l > 3 order by l limit 5"),
            QStringLiteral("select name from curriculums order by name, email limit 5"),
            QStringLiteral("select name from curriculums order by name limit ?"),
        };
        for (const QString& sql : others)
            QVERIFY2(!planTopK(sql), qPrintable(sql));
    }

    // The texts the searches build, on a small table of résumés with known vectors.
    void searchQueries()
    {
        const DBRecord ana = sampleRecord(QStringLiteral("ana@x.com"), QStringLiteral("Femenino"),
                                          {QStringLiteral("Fotografía"), QStringLiteral("Photoshop")},
                                          {QStringLiteral("Inglés")});
        const DBRecord eva = sampleRecord(QStringLiteral("eva@x.com"), QStringLiteral("Femenino"),
                                          {QStringLiteral("Fotografía")}, {QStringLiteral("Español")});
        const DBRecord luis = sampleRecord(QStringLiteral("luis@x.com"), QStringLiteral("Masculino"),
                                           {QStringLiteral("O'Reilly Media")}, {QStringLiteral("Inglés")});
        const DBRecord juan = sampleRecord(QStringLiteral("juan@x.com"), QStringLiteral("Masculino"),
                                           {QStringLiteral("Fotografía")}, {QStringLiteral("Inglés")});
        const DBRecord pedro =
            sampleRecord(QStringLiteral("pedro@x.com"), QStringLiteral("Masculino"), {}, {});
        RecordDatabase& db = freshDatabase({{ana, {0.1f, -0.25f, 0.0f}},
                                            {eva, {1.0f, 0.0f, 0.0f}},
                                            {luis, {0.0f, -1.0f, 0.0f}},
                                            {juan, {-1.0f, 0.0f, 0.0f}},
                                            {pedro, {}}});
        SearchEngine engine(db.path(), &db, {});

        const auto structured = engine.run(structuredExample);
        QVERIFY2(structured, qPrintable(why(structured)));
        QCOMPARE(emails(*structured), QStringList{QStringLiteral("ana@x.com")});
        const QJsonObject row = structured->first().toObject();
        QCOMPARE(row.value(u"score").toDouble(), 100.0);
        QCOMPARE(row.value(u"jsonCVData").toObject().value(u"techSkills").toArray().first().toString(),
                 QStringLiteral("Fotografía"));
        QCOMPARE(row.value(u"invitationMail").toString(), ana.invitationMail);

        // The doubled quote finds the skill spelled with one.
        const auto quoted = engine.run(structuredQuery(
            QStringLiteral(" JSON_ARRAY_CONTAINS_STRING(jsonCVData::techSkills,'O''Reilly Media')")));
        QVERIFY(quoted);
        QCOMPARE(emails(*quoted), QStringList{QStringLiteral("luis@x.com")});

        // Without conditions every résumé comes, in insertion order.
        const auto all = engine.run(structuredQuery());
        QVERIFY(all);
        QCOMPARE(all->size(), 5);

        // The semantic text: men only, Pedro has no vector and is left out; the score
        // is (d + 1) * 50: luis d = 0.25 -> 62.5, juan d = -0.1 -> 45.
        const auto semantic = engine.run(semanticExample);
        QVERIFY2(semantic, qPrintable(why(semantic)));
        QCOMPARE(emails(*semantic),
                 (QStringList{QStringLiteral("luis@x.com"), QStringLiteral("juan@x.com")}));
        QVERIFY(qAbs(semantic->at(0).toObject().value(u"score").toDouble() - 62.5) < 1e-4);
        QVERIFY(qAbs(semantic->at(1).toObject().value(u"score").toDouble() - 45.0) < 1e-4);
    }

    // Top five of many, ranked in two steps over parallel id ranges, must be the rows
    // SQLite's own plan gives, conditions, missing vectors and ties included.
    void twoStepMatchesPlainPlan_data()
    {
        QTest::addColumn<QString>("sql");
        const std::vector<float> query = fakeEmbedding(QStringLiteral("m"), QStringLiteral("query"));
        QTest::newRow("semantic") << semanticQuery(query);
        QTest::newRow("semantic with conditions") << semanticQuery(
            query, QStringLiteral(" jsonCVData::gender = '\"Masculino\"' AND "
                                  "JSON_ARRAY_CONTAINS_STRING(jsonCVData::languages,'Inglés')"));
        QTest::newRow("ascending") << QStringLiteral("select email, dot_product(vector, JSON_ARRAY_PACK('[") +
                                          vectorText(query) +
                                          QStringLiteral("]')) as d from curriculums order by d asc limit 7");
        QTest::newRow("ties") << QStringLiteral(
            "select email, length(email) as l from curriculums order by l desc limit 5");
        QTest::newRow("by column") << QStringLiteral(
            "select email from curriculums order by id desc limit 3");
    }

    void twoStepMatchesPlainPlan()
    {
        QFETCH(QString, sql);
        static bool filled = false;
        static QTemporaryDir dir;
        static std::unique_ptr<RecordDatabase> db;
        if (!filled) {
            db = std::move(*RecordDatabase::open(dir.filePath(QStringLiteral("many.sqlite3"))));
            QList<RecordDatabase::BulkRow> rows;
            for (int i = 0; i < 600; ++i) {
                const DBRecord r =
                    sampleRecord(QStringLiteral("c%1@x.com").arg(i),
                                 i % 3 ? QStringLiteral("Masculino") : QStringLiteral("Femenino"), {},
                                 {i % 2 ? QStringLiteral("Inglés") : QStringLiteral("Español")});
                const bool noVector = i % 7 == 0;
                rows.append(
                    {r,
                     noVector ? QByteArray()
                              : vectorblob::pack(fakeEmbedding(QStringLiteral("m"), QString::number(i % 50))),
                     QStringLiteral("m")});
            }
            QVERIFY(db->putMany(rows));
            filled = true;
        }
        SearchEngine::Limits plainLimits;
        plainLimits.twoStep = false;
        SearchEngine::Limits parallelLimits;
        parallelLimits.parallelMinRows = 1;
        parallelLimits.rowsPerPartition = 50;
        parallelLimits.scanThreads = 4;
        SearchEngine plain(db->path(), db.get(), plainLimits);
        SearchEngine parallel(db->path(), db.get(), parallelLimits);
        const auto expected = plain.run(sql);
        const auto actual = parallel.run(sql);
        QVERIFY2(expected, qPrintable(why(expected)));
        QVERIFY2(actual, qPrintable(why(actual)));
        QVERIFY(!expected->isEmpty());
        QCOMPARE(plain.twoStepRuns(), 0);
        QCOMPARE(parallel.twoStepRuns(), 1);
        // Rows of equal key may come in either order; compare keys in order and the sets.
        QCOMPARE(actual->size(), expected->size());
        for (qsizetype i = 0; i < actual->size(); ++i) {
            const QJsonObject a = actual->at(i).toObject();
            const QJsonObject e = expected->at(i).toObject();
            QCOMPARE(a.keys(), e.keys());
            for (const QString& key : {QStringLiteral("score"), QStringLiteral("d"), QStringLiteral("l")})
                QCOMPARE(a.value(key), e.value(key));
        }
        QStringList a = emails(*actual);
        QStringList e = emails(*expected);
        if (QTest::currentDataTag() != QByteArrayView("ties")) {
            a.sort();
            e.sort();
            QCOMPARE(a, e);
        }
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("why");
        QTest::newRow("drop") << QStringLiteral("DROP TABLE curriculums") << QStringLiteral("not allowed");
        QTest::newRow("insert") << QStringLiteral("INSERT INTO curriculums (email) VALUES ('x')")
                                << QStringLiteral("INSERT");
        QTest::newRow("update") << QStringLiteral("UPDATE curriculums SET name = 'x'")
                                << QStringLiteral("UPDATE");
        QTest::newRow("delete") << QStringLiteral("DELETE FROM curriculums") << QStringLiteral("DELETE");
        QTest::newRow("attach") << QStringLiteral("ATTACH DATABASE '/tmp/quenda-attack.db' AS x")
                                << QStringLiteral("ATTACH");
        QTest::newRow("pragma") << QStringLiteral("PRAGMA journal_mode=DELETE") << QStringLiteral("PRAGMA");
        QTest::newRow("second statement")
            << QStringLiteral("select name from curriculums; DELETE FROM curriculums")
            << QStringLiteral("only one statement");
        QTest::newRow("second select")
            << QStringLiteral("select 1; select 2") << QStringLiteral("only one statement");
        QTest::newRow("load_extension")
            << QStringLiteral("select load_extension('/tmp/x.so')") << QStringLiteral("load_extension");
        QTest::newRow("pdf table") << QStringLiteral("select pdf from curriculumFiles")
                                   << QStringLiteral("curriculumFiles");
        QTest::newRow("schema table")
            << QStringLiteral("select sql from sqlite_schema") << QStringLiteral("sqlite_");
        QTest::newRow("write in a CTE")
            << QStringLiteral("WITH x AS (SELECT 1) DELETE FROM curriculums") << QStringLiteral("DELETE");
        QTest::newRow("transaction") << QStringLiteral("BEGIN IMMEDIATE") << QStringLiteral("transaction");
        QTest::newRow("vacuum") << QStringLiteral("VACUUM") << QStringLiteral("only SELECT");
        QTest::newRow("explain") << QStringLiteral("EXPLAIN select 1") << QStringLiteral("only SELECT");
    }

    void refusals()
    {
        QFETCH(QString, sql);
        QFETCH(QString, why);
        RecordDatabase& db = freshDatabase(
            {{sampleRecord(QStringLiteral("a@x.com"), QStringLiteral("Femenino"), {}, {}), {1.0f}}});
        SearchEngine engine(db.path(), &db, {});
        const auto result = engine.run(sql);
        QVERIFY(!result);
        QVERIFY2(result.error().kind == SearchError::Kind::refused, qPrintable(result.error().message));
        QVERIFY2(result.error().message.contains(why), qPrintable(result.error().message));
        const auto rows = db.list();
        QVERIFY(rows);
        QCOMPARE(rows->size(), 1);
        QCOMPARE(rows->first().email, QStringLiteral("a@x.com"));
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/quenda-attack.db")));
        const auto journal = engine.run(QStringLiteral("select 1 as ok"));
        QVERIFY(journal);
    }

    void errors()
    {
        RecordDatabase& db = freshDatabase({});
        SearchEngine engine(db.path(), &db, {});
        const auto column = engine.run(QStringLiteral("select nosuch from curriculums"));
        QVERIFY(!column);
        QCOMPARE(column.error().kind, SearchError::Kind::invalid);
        QVERIFY(column.error().message.contains(u"nosuch"));
        QCOMPARE(engine.run(QStringLiteral("  -- nothing\n")).error().kind, SearchError::Kind::invalid);
        QCOMPARE(engine.run(QStringLiteral("select JSON_ARRAY_PACK('[x]')")).error().kind,
                 SearchError::Kind::invalid);
    }

    void timeLimitAndRowCap()
    {
        RecordDatabase& db = freshDatabase(plainRecords(60));
        SearchEngine::Limits limits;
        limits.timeLimit = std::chrono::milliseconds(150);
        limits.maxRows = 50;
        SearchEngine engine(db.path(), &db, limits);

        QElapsedTimer clock;
        clock.start();
        // 60^5 rows: hours of work without the limit.
        const auto slow = engine.run(QStringLiteral("select count(*) from curriculums a, curriculums b, "
                                                    "curriculums c, curriculums d, curriculums e"));
        QVERIFY(!slow);
        QVERIFY2(slow.error().kind == SearchError::Kind::timeLimit, qPrintable(slow.error().message));
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));

        const auto many = engine.run(structuredQuery());
        QVERIFY(!many);
        QCOMPARE(many.error().kind, SearchError::Kind::tooManyRows);
        QVERIFY(engine.run(QStringLiteral("select email from curriculums limit 50")));
    }
};

QTEST_GUILESS_MAIN(TestSearchSql)
#include "tst_searchsql.moc"
