// The search dialect on SQLite: the translation of "::", the registered functions,
// the two-step plan of top-n searches, and the guarded engine that runs client SQL.
#include "search/boundedfunctions.h"
#include "search/jsonarrayscan.h"
#include "search/searchengine.h"
#include "search/searchfunctions.h"
#include "search/searchsqltranslator.h"
#include "search/topkplan.h"
#include "search/vectorranking.h"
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
#include <QThread>
#include <QThreadPool>
#include <sqlite3.h>
#include <thread>

using namespace servicetesting;

namespace {

// The exact texts the searches send.
const QString structuredExample =
    QStringLiteral("select name,profession,email,summarizedText,invitationMail,jsonCVData,100.0 as score "
                   "from curriculums where "
                   "jsonCVData::gender = '\"Femenino\"' AND "
                   "JSON_ARRAY_CONTAINS_STRING(jsonCVData::techSkills,'Fotografía') AND "
                   "JSON_ARRAY_CONTAINS_STRING(jsonCVData::languages,'Inglés')");
// The score maps a product of -1, 0 or 1 to 0, 50 or 100, and the two outer calls cut off what
// rounding puts beyond these ends. The query has three numbers, so vectors compared with it need
// three as well. One of them is written with an exponent, which the parser has to accept.
const QString semanticExample = QStringLiteral(
    "select name,profession,email,summarizedText,invitationMail,jsonCVData,GREATEST(0, LEAST(100, "
    "(dot_product(vector, JSON_ARRAY_PACK('[0.1,-0.25,2e-05]')) + 1) * 50)) AS score from curriculums where "
    "jsonCVData::gender = '\"Masculino\"' ORDER BY score DESC LIMIT 5");

// The failure of a result, or nothing (QVERIFY2 builds its message even on success).
template <class T, class E> QString why(const tl::expected<T, E>& result)
{
    if (result)
        return {};
    // The translator and the storage report a plain string, the search engine a SearchError. Only
    // the branch that fits the error type is compiled, so one helper serves both.
    if constexpr (std::is_same_v<E, QString>)
        return result.error();
    else
        return result.error().message;
}

// `count` résumés without vectors, r0@x.com upwards; summaries of `summary` letters
// when given.
QList<QPair<DBRecord, std::vector<float>>> plainRecords(int count, int summary = 0)
{
    QList<QPair<DBRecord, std::vector<float>>> records;
    for (int i = 0; i < count; ++i) {
        DBRecord record =
            sampleRecord(QStringLiteral("r%1@x.com").arg(i), QStringLiteral("Femenino"), {}, {});
        // The letter changes from row to row and starts again at a after 26 rows, so a mix-up of
        // neighbouring rows shows in the text.
        if (summary > 0)
            record.summarizedText = QString(summary, QChar(u'a' + i % 26));
        records.append({record, {}});
    }
    return records;
}

// True once the database's vectors are all in memory, within ten seconds.
bool waitForVectors(const RecordDatabase& db)
{
    QElapsedTimer clock;
    clock.start();
    // Asks every 5 ms and gives up with false, so that a reading that does not finish fails the
    // test instead of hanging it. Tests that expect the ranking from memory wait here first,
    // because until then SQLite answers.
    while (db.vectors().hasIrregular()) {
        if (clock.elapsed() > 10000)
            return false;
        QThread::msleep(5);
    }
    return true;
}

// Keeps the order of the rows, so comparing two results also compares their ranking; tests that
// accept either order for equal keys sort both lists first. A row without an address gives an
// empty string and still counts.
QStringList emails(const QJsonArray& rows)
{
    QStringList out;
    for (const QJsonValue& row : rows)
        out.append(row.toObject().value(u"email").toString());
    return out;
}

} // namespace

// The engines in these cases are local variables that use a database owned by the test object or
// by the case. A reference from freshDatabase is good until the next call, which destroys the
// database behind it.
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
        // The previous database is closed before the next one is opened, and the counter gives the
        // new one a file of its own, so no rows carry over between cases or between rows of test
        // data.
        m_db.reset();
        auto db = RecordDatabase::open(m_dir.filePath(QStringLiteral("search%1.sqlite3").arg(++m_dbCount)));
        if (!db)
            qFatal("%s", qPrintable(db.error()));
        m_db = std::move(*db);
        // An empty vector becomes an empty blob, which stands for a résumé without one. The rows
        // go in with a single putMany, in list order, and the tests rely on that order for results
        // without an ORDER BY.
        QList<RecordDatabase::BulkRow> rows;
        for (const auto& [record, vector] : records)
            rows.append({record, vector.empty() ? QByteArray() : vectorblob::pack(vector),
                         QStringLiteral("test-model")});
        if (auto r = m_db->putMany(rows); !r)
            qFatal("%s", qPrintable(r.error()));
        return *m_db;
    }

    // Limits under which an answer longer than `bytes` is streamed.
    static SearchEngine::Limits streamingPast(qint64 bytes)
    {
        // With a limit of 1 byte practically any answer is streamed; the other limits keep their
        // defaults.
        SearchEngine::Limits limits;
        limits.maxWholeReplyBytes = bytes;
        return limits;
    }

    // The answer of `sql` made whole, and streamed (drained piece by piece), must both
    // be `expected`; each is checked to have taken its path.
    void checkBothPaths(RecordDatabase& db, const QString& sql, const QByteArray& expected)
    {
        // The first half uses the default limits, so the expected answer has to be short enough to
        // be made whole under them. A failed check returns from this helper alone, not from the
        // test, which is why the callers make it their last step.
        SearchEngine whole(db.path(), &db, {});
        auto answer = whole.start(sql);
        QVERIFY2(answer, qPrintable(why(answer)));
        QVERIFY(!answer->stream);
        QCOMPARE(answer->rows, expected);

        SearchEngine streaming(db.path(), &db, streamingPast(1));
        answer = streaming.start(sql);
        QVERIFY2(answer, qPrintable(why(answer)));
        QVERIFY(answer->stream);
        QByteArray rows;
        // Each call appends to the same array. The loop ends both at the end of the answer and at
        // a failure, so the error has to be looked at before the bytes mean anything.
        while (answer->stream->next(rows)) {
        }
        QVERIFY2(!answer->stream->error(),
                 qPrintable(answer->stream->error().value_or(SearchError{}).message));
        QCOMPARE(rows, expected);
    }

    // quote(expression) on a bare connection, with SQLite's own built-ins or with the
    // bounded ones in their place.
    static QString evaluateBuiltIn(const QString& expression, bool bounded)
    {
        // A new connection in memory for each evaluation: the bounded functions replace the
        // built-in ones on that connection alone, and the other evaluation still gets SQLite's
        // own. The callback that returns false tells them not to stop early.
        auto db = SqliteConnection::open(QStringLiteral(":memory:"), SQLITE_OPEN_READWRITE);
        if (bounded)
            registerBoundedFunctions(
                db->handle(), [](void*) { return false; }, nullptr);
        // quote() keeps the type visible: text comes in quotes, a blob as x'...', and 100 differs
        // from 100.0 and from NULL.
        auto stmt = db->prepare(QStringLiteral("SELECT quote(") + expression + QLatin1Char(')'));
        // Failures are returned as text, whether they come while preparing or while running, so
        // two evaluations can be compared on their error messages as well as on their values.
        if (!stmt)
            return QStringLiteral("error: ") + stmt.error();
        if (stmt->step() != SQLITE_ROW)
            return QStringLiteral("error: ") + db->errorMessage();
        return stmt->columnText(0);
    }

    // The same evaluation with the search functions registered; an expected value beginning with
    // "error: " stands for a failure with exactly that message.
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
        // Covers the four places where the two colons are not an operator: a string, a quoted
        // name, a line comment and a block comment. The text has to come back unchanged.
        QTest::newRow("inside a literal untouched")
            << QStringLiteral("select 'a::b', \"x::y\" from t -- c::d\n/* e::f */")
            << QStringLiteral("select 'a::b', \"x::y\" from t -- c::d\n/* e::f */");
        // A doubled quote does not end the string. If it did, the colons in 'Don''t::stop' would
        // be rewritten, and the path after AND would be taken for part of a string.
        QTest::newRow("doubled quote then path")
            << QStringLiteral("JSON_ARRAY_CONTAINS_STRING(jsonCVData::softSkills,'Don''t::stop') AND a::b")
            << QStringLiteral(
                   "JSON_ARRAY_CONTAINS_STRING((jsonCVData->'softSkills'),'Don''t::stop') AND (a->'b')");
        // What stands before the colons includes the qualifying table name, and the result of the
        // first path becomes the left side of the second, so the parentheses nest outwards.
        QTest::newRow("chained and qualified") << QStringLiteral("curriculums.jsonCVData::a::b")
                                               << QStringLiteral("((curriculums.jsonCVData->'a')->'b')");
        // The left side is the whole call, name and argument list together, not just the closing
        // parenthesis or the last word.
        QTest::newRow("after a call")
            << QStringLiteral("json(jsonCVData)::gender") << QStringLiteral("(json(jsonCVData)->'gender')");
        // A quoted member becomes a JSON path, and the apostrophe in it is doubled because that
        // path is written inside a SQL string.
        QTest::newRow("quoted member")
            << QStringLiteral("jsonCVData::\"it's\"") << QStringLiteral("(jsonCVData->'$.\"it''s\"')");
        QTest::newRow("spaces around")
            << QStringLiteral("jsonCVData :: gender") << QStringLiteral("(jsonCVData->'gender')");
        // Parentheses already in the text are kept, and each path adds a pair around its left
        // side, so the grouping stays what the author of the query wrote.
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
        // The three shapes stress different steps back from the colons: over earlier paths, over
        // balanced groups and over blanks.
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
        // A megabyte of repetitions: 1,048,576 / 3 = 349,525 paths for "::a", 262,144 for "::a)"
        // and 174,762 for the one with three spaces.
        const qsizetype count = (1 << 20) / repeated.size();
        // Each repetition that ends in a parenthesis closes one, so as many are opened in front;
        // without them the text would be unbalanced and not a fair test of nested groups.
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
        // Speed alone would not show a path that was skipped, so the rewritten members are counted
        // too.
        QCOMPARE(translated->count(u"->'a')"), count);
    }

    void translationErrors()
    {
        // The colons need something on their left and a name or a quoted name on their right. The
        // four texts lack the left side, are followed by a comma, end right after the colons, and
        // have a string where the name belongs.
        QVERIFY(!translateSearchSql(u"select ::gender from curriculums"));
        QVERIFY(!translateSearchSql(u"select jsonCVData::, name from curriculums"));
        QVERIFY(!translateSearchSql(u"select jsonCVData::"));
        QVERIFY(!translateSearchSql(u"select jsonCVData::'x' from curriculums"));
    }

    void functions_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("expected");
        // Vectors are stored as 32-bit floats with the lowest byte first: 1.0 is 3F800000 and
        // appears as 0000803F, -2 is C0000000 and appears as 000000C0, and 2e-05 is 37A7C5AC and
        // appears as ACC5A737.
        QTest::newRow("pack") << QStringLiteral("hex(JSON_ARRAY_PACK('[1.0, -2, 2e-05]'))")
                              << QStringLiteral("'0000803F000000C0ACC5A737'");
        QTest::newRow("pack empty") << QStringLiteral("length(JSON_ARRAY_PACK('[]'))") << QStringLiteral("0");
        // The elements are counted from 0, so the text in second place is element 1 in the
        // message.
        QTest::newRow("pack error") << QStringLiteral("JSON_ARRAY_PACK('[1, \"a\"]')")
                                    << QStringLiteral("error: JSON_ARRAY_PACK: element 1 is not a number");
        // 1*4 - 2*5 + 3*0.5 = 4 - 10 + 1.5 = -4.5.
        QTest::newRow("dot") << QStringLiteral(
                                    "dot_product(JSON_ARRAY_PACK('[1,2,3]'), JSON_ARRAY_PACK('[4,-5,0.5]'))")
                             << QStringLiteral("-4.5");
        // Eleven elements are no multiple of 2, 4 or 8, so a loop that works in blocks has to
        // handle the remainder too: 1 + 2 + ... + 11 = 66.
        QTest::newRow("dot long") << QStringLiteral("dot_product(JSON_ARRAY_PACK('[1,1,1,1,1,1,1,1,1,1,1]'), "
                                                    "JSON_ARRAY_PACK('[1,2,3,4,5,6,7,8,9,10,11]'))")
                                  << QStringLiteral("66.0");
        QTest::newRow("dot of null") << QStringLiteral("dot_product(NULL, JSON_ARRAY_PACK('[1]'))")
                                     << QStringLiteral("NULL");
        // Vectors of different lengths give NULL rather than an error, so one row with an odd
        // vector does not end a search. Text in place of a vector, further down, is an error.
        QTest::newRow("dot of other lengths")
            << QStringLiteral("dot_product(JSON_ARRAY_PACK('[1,2]'), JSON_ARRAY_PACK('[1]'))")
            << QStringLiteral("NULL");
        QTest::newRow("dot of text") << QStringLiteral("dot_product('[1]', JSON_ARRAY_PACK('[1]'))")
                                     << QStringLiteral(
                                            "error: dot_product: both arguments must be vectors (see "
                                            "JSON_ARRAY_PACK)");
        // The functions return one of their arguments as it is: the answer is the integer 100 and
        // not 100.0, whereas 42.25 below passes through both calls unchanged.
        QTest::newRow("greatest") << QStringLiteral("GREATEST(0, LEAST(100, 123.5))")
                                  << QStringLiteral("100");
        QTest::newRow("greatest low")
            << QStringLiteral("GREATEST(0, LEAST(100, -3.5))") << QStringLiteral("0");
        QTest::newRow("greatest mid")
            << QStringLiteral("GREATEST(0, LEAST(100, 42.25))") << QStringLiteral("42.25");
        // One NULL makes the whole result NULL, so a row without a vector gets no score instead of
        // the lower bound 0.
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
        // The arrow returns JSON text, quotes included. That is why the searches compare the
        // gender with '"Femenino"', double quotes inside the single ones.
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
        // The expected answers are not written down: they come from SQLite's own functions when
        // the test runs, so each expression must be one they finish quickly. The list mixes
        // characters of one and two bytes, blobs, numbers, NULL, empty strings, broken UTF-8, and
        // unusual escapes and ranges. The widths of thousands of millions are wrapped in length()
        // so that only a number or NULL is compared.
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
            "printf('%d|%5s|%-5s|%.2f|%c', 42, 'ab', 'cd', 3.14159, 'xyz')",
            "printf('%*d|%-*d|%.*s|%.*c', 6, 7, -6, 8, 2, 'abcdef', 4, 'q')",
            "printf('%05d %+d % d %,d %x %X %o %e %g %!.20g', 42, 42, 42, 1234567, 255, 255, 8, 1.5, 0.1, "
            "0.1)",
            "printf('%q %Q %w %z %%', 'it''s', NULL, 'a\"b', 'z')",
            "printf('%lld %lli %llu %r', 9000000000, -3, 5, 22)",
            "printf('%.3c|%3c|%-3c|', 'a', 'b', 'c')",
            "printf('%s %s %d', 'missing arguments')",
            "printf('%y and more %d', 1)",
            "printf('%.2000000000s', 'short')",
            "format('%10.4f|%-10s|', 2.5, 'x')",
            "printf(NULL, 1)",
            "printf('plain')",
            "printf('%n%d', 5)",
            "length(printf('%.*c', 300000, 'a'))",
            "length(printf('%300000d', 1))",
            "length(printf('%2000000000d', 1))",
            "length(printf('%*s', -2000000000, 'a'))",
        };
        // The expression is also the name of its row, so a failure shows it directly; an
        // expression should appear in the list just once.
        for (const char* expression : expressions)
            QTest::newRow(expression) << QString::fromUtf8(expression);
    }

    void boundedFunctionsAnswerAsTheBuiltIns()
    {
        QFETCH(QString, expression);
        // Error texts are part of the comparison, because evaluateBuiltIn returns them as strings:
        // a wrong ESCAPE has to fail with the same message in both versions.
        QCOMPARE(evaluateBuiltIn(expression, true), evaluateBuiltIn(expression, false));
    }

    void searchesEndWithinTheirLimitWhateverTheyCall_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("value"); // quote() of the answer, or empty: stopped at the limit
        // Each takes minutes to hours inside one call of SQLite's own version.
        const QString big = QStringLiteral("printf('%.*c', 3000000, 'a')");
        // The needle agrees with the long run of a's up to its last letter. A plain comparison
        // would go through a million letters at each of two million starting points before finding
        // the b, about 2 * 10^12 steps.
        const QString needle = QStringLiteral("(printf('%.*c', 1000000, 'a') || 'b')");
        QTest::newRow("instr") << QStringLiteral("instr(%1, %2)").arg(big, needle) << QStringLiteral("0");
        QTest::newRow("replace") << QStringLiteral("length(replace(%1, %2, 'x'))").arg(big, needle)
                                 << QStringLiteral("3000000");
        // Each of the two million b's is looked up in a set whose b comes after three million a's.
        // All of them are trimmed, so the length left is 0.
        QTest::newRow("trim")
            << QStringLiteral("length(trim(printf('%.*c', 2000000, 'b'), %1 || 'b'))").arg(big)
            << QStringLiteral("0");
        // The letters before the final b match everywhere, so these two patterns stay expensive
        // even in the bounded versions. They are expected to be stopped at the limit, not to
        // finish, hence the empty value.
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
        // One second above the limit of the engine: the functions have to notice during a single
        // call that time is up, since SQLite itself gets no say until the call returns.
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QStringLiteral("%1 ms").arg(clock.elapsed())));
        if (value.isEmpty()) {
            QVERIFY(!rows);
            QVERIFY2(rows.error().kind == SearchError::Kind::timeLimit, qPrintable(rows.error().message));
        } else {
            QVERIFY2(rows, qPrintable(why(rows)));
            QCOMPARE(rows->first().toObject().value(u"v").toString(), value);
        }
    }

    // One call of SQLite's own printf pads byte by byte past its length limit before it
    // gives up with NULL: seconds for a width or precision of two thousand million.
    void hugeFormatsAreRefusedAtOnce_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::newRow("precision") << QStringLiteral("printf('%.*c', 2000000000, 'a')");
        QTest::newRow("width") << QStringLiteral("format('%2000000000d', 1)");
        QTest::newRow("negative width") << QStringLiteral("printf('%*s', -2000000000, 'a')");
        // Forty pieces of 60,000,000 letters make 2,400,000,000 together. Each piece is below
        // SQLite's default length limit of 1,000,000,000, so a check on single widths would let
        // them through and the sum has to be watched as well.
        QString many =
            QStringLiteral("printf('") + QString(QStringLiteral("%.*c")).repeated(40) + QStringLiteral("'");
        for (int i = 0; i < 40; ++i)
            many += QStringLiteral(", 60000000, 'a'");
        QTest::newRow("many below the limit each") << many + QLatin1Char(')');
    }

    void hugeFormatsAreRefusedAtOnce()
    {
        QFETCH(QString, expression);
        RecordDatabase& db = freshDatabase(
            {{sampleRecord(QStringLiteral("a@x.com"), QStringLiteral("Femenino"), {}, {}), {}}});
        SearchEngine engine(db.path(), &db, {});
        QElapsedTimer clock;
        clock.start();
        const auto rows =
            engine.run(QStringLiteral("select length(%1) as v from curriculums").arg(expression));
        QVERIFY2(clock.elapsed() < 1500, qPrintable(QStringLiteral("%1 ms").arg(clock.elapsed())));
        QVERIFY2(rows, qPrintable(why(rows)));
        // The refusal is a NULL from the function and not a failed search: length(NULL) is NULL,
        // and the row still arrives.
        QVERIFY(rows->first().toObject().value(u"v").isNull());
    }

    void replyIsTheTextQtJsonWouldWrite()
    {
        DBRecord record =
            sampleRecord(QStringLiteral("a@x.com"), QStringLiteral("Femenino"), {"C++"}, {"Inglés"});
        // A quote, a backslash, a tab and a letter beyond ASCII each need their own treatment when
        // the name is written as JSON.
        record.name = QStringLiteral("Zoë \"Quote\" \\ tab\t");
        RecordDatabase& db = freshDatabase({{record, {0.5f, -0.25f}}});
        SearchEngine engine(db.path(), &db, {});
        // One column for each kind of value the writer has to handle: JSON text, blobs of several
        // sizes, small and huge numbers, a negative zero, NULL, repeated names, broken UTF-8 and
        // text that merely looks like the start of JSON. B and a check the order of names, where
        // an upper-case letter comes before a lower-case one.
        const auto rows = engine.runToJson(QStringLiteral(
            "select name, jsonCVData, vector, x'' as empty, x'00ff10' as bytes, 0.1 as tenth, 1e300 as huge, "
            "-0.0 as negativeZero, 3 as three, NULL as nil, 1 as dup, 2 as dup, 'é' as \"ñame\", "
            "CAST(x'ff41' AS TEXT) as broken, '{\"not\": cv' as jsonCVDataText, 100.0 as score, "
            "0.0/0 as nan, 'x' as B, 'y' as a from curriculums"));
        QVERIFY2(rows, qPrintable(why(rows)));
        // Read and written again by Qt, the text comes back byte for byte.
        const QJsonDocument parsed = QJsonDocument::fromJson(*rows);
        QVERIFY(parsed.isArray());
        // A QJsonObject keeps its names sorted and unique, so this holds only if the engine writes
        // the columns in that order, drops the earlier of two equal names and formats numbers as
        // Qt does.
        QCOMPARE(parsed.toJson(QJsonDocument::Compact), *rows);
        const QJsonObject row = parsed.array().first().toObject();
        QCOMPARE(row.value(u"dup").toInt(), 2); // the last of equal names, as QJsonObject::insert
        QCOMPARE(row.value(u"bytes").toArray(), QJsonArray({0, 255, 16}));
        QCOMPARE(row.value(u"empty").toArray(), QJsonArray());
        // The byte FF is no valid UTF-8 and becomes the replacement character; the 41 after it is
        // an ordinary A and must survive.
        QCOMPARE(row.value(u"broken").toString(), QStringLiteral("\uFFFDA"));
        QVERIFY(row.value(u"jsonCVData").isObject());
        // Dividing by zero gives NULL in SQLite, so the column arrives as a JSON null.
        QCOMPARE(row.value(u"nan"), QJsonValue(QJsonValue::Null));
        // Two floats of four bytes each are listed as eight byte numbers, not as two floats.
        QCOMPARE(row.value(u"vector").toArray().size(), 8);
    }

    // Text is written as Qt's JSON writer writes the QString that SQLite's bytes decode
    // to, in a whole answer and in a streamed one alike.
    void textIsWrittenAsQtWould_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QByteArray controls;
        // Runs from 0 to 31 and so includes the zero byte, which append adds like the others.
        for (char c = 0; c < 0x20; ++c)
            controls.append(c);
        QTest::newRow("plain") << QByteArray("Diseñadora gráfica, 10 años");
        QTest::newRow("escapes") << QByteArray("\"q\" \\ \b\f\n\r\t \x01\x1f \x7f end");
        QTest::newRow("every control character") << controls + "\x7f";
        // The length is given explicitly, because without it the array would end at the zero byte.
        QTest::newRow("nul") << QByteArray("a\0b", 3);
        QTest::newRow("four bytes") << QByteArray("\xF0\x9F\x98\x80 \xE2\x80\xA8");
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBFx\xEF\xBB\xBF");
        // The literal is split in two because a b right after \xFF would be read as another digit
        // of the escape.
        QTest::newRow("invalid") << QByteArray("a\xFF"
                                               "b\xC3");
        QTest::newRow("lone continuation") << QByteArray("\x80x\xBF");
        QTest::newRow("truncated sequences") << QByteArray("\xC3-\xE2\x82-\xF0\x9F\x98-\n");
        QTest::newRow("encoded surrogate") << QByteArray("\xED\xA0\x80x");
        QTest::newRow("overlong") << QByteArray("\xC0\xAF\xE0\x80\xAF\xF0\x80\x80\xAF");
        QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80\xF8\x88\x80\x80\x80");
        // A long stretch that needs no escaping, followed directly by characters that do: a writer
        // that copies plain text in blocks has to stop at exactly the right place.
        QTest::newRow("long run") << QByteArray(5000, 'x') + "\"" + QByteArray(3, '\\');
    }

    void textIsWrittenAsQtWould()
    {
        QFETCH(QByteArray, bytes);
        RecordDatabase& db = freshDatabase(plainRecords(3));
        // Writing the bytes in hexadecimal and casting them to TEXT gets them into SQLite
        // untouched, even when they are not valid UTF-8. The second column has the name whose
        // content is otherwise embedded as JSON; since none of these texts is JSON, it must come
        // out as an ordinary string.
        const QString sql = QStringLiteral("select CAST(x'%1' AS TEXT) as t, CAST(x'%1' AS TEXT) "
                                           "as jsonCVData from curriculums")
                                .arg(QString::fromLatin1(bytes.toHex()));
        const QString text = QString::fromUtf8(bytes);
        const QJsonObject row{{QStringLiteral("t"), text}, {QStringLiteral("jsonCVData"), text}};
        // Three equal rows, so that the separators between rows are compared along with the text.
        const QByteArray expected = QJsonDocument(QJsonArray{row, row, row}).toJson(QJsonDocument::Compact);
        checkBothPaths(db, sql, expected);
    }

    // Blobs are lists of byte numbers: every value from 0 to 255, and one blob longer
    // than the megabyte the writer looks at the budget after.
    void blobsAreWrittenAsQtWould_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QByteArray>("blob");
        QTest::addColumn<int>("rows");
        QByteArray every;
        for (int b = 0; b < 256; ++b)
            every.append(char(b));
        QTest::newRow("every byte")
            << QStringLiteral("select x'%1' as b from curriculums").arg(QString::fromLatin1(every.toHex()))
            << every << 2000;
        // 1,048,576 + 300 = 1,048,876 bytes of the letter a, each written as "97,", make about 3.1
        // MB of JSON. The default limit for whole answers has to be above that for the first half
        // of checkBothPaths.
        const int past = (1 << 20) + 300;
        QTest::newRow("past a megabyte")
            << QStringLiteral("select CAST(printf('%.*c', %1, 'a') AS BLOB) as b from curriculums limit 1")
                   .arg(past)
            << QByteArray(past, 'a') << 1;
    }

    void blobsAreWrittenAsQtWould()
    {
        QFETCH(QString, sql);
        QFETCH(QByteArray, blob);
        QFETCH(int, rows);
        // The database has as many résumés as the answer has rows, since the first query returns
        // one row per résumé; the second is cut to one.
        RecordDatabase& db = freshDatabase(plainRecords(rows));
        QJsonArray numbers;
        // The cast through quint8 matters: where char is signed, a byte above 127 would otherwise
        // be listed as a negative number.
        for (const char b : blob)
            numbers.append(int(quint8(b)));
        QJsonArray expected;
        for (int i = 0; i < rows; ++i)
            expected.append(QJsonObject{{QStringLiteral("b"), numbers}});
        checkBothPaths(db, sql, QJsonDocument(expected).toJson(QJsonDocument::Compact));
    }

    void replyBudget_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<qint64>("budget");
        QTest::addColumn<bool>("fits");
        // Thirty rows of 1,000 letters come to a little over 30 KB: inside 64 KiB and outside 20
        // KiB.
        const QString texts =
            QStringLiteral("select printf('%.*c', 1000, 'a') as t, 1 as score from curriculums");
        QTest::newRow("rows within") << texts << qint64(64 * 1024) << true;
        QTest::newRow("rows past") << texts << qint64(20 * 1024) << false;
        // The limit is passed inside the first row, so checking the size between rows would be too
        // late.
        QTest::newRow("one long text")
            << QStringLiteral("select printf('%.*c', 30000, 'a') as t from curriculums limit 1")
            << qint64(20 * 1024) << false;
        // The blob's 20,000 bytes are below the 20,480 allowed, but each zero is written as a
        // digit and a comma, about 40,000 bytes. The budget applies to the text of the answer, not
        // to the data behind it.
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
        // This is the highest memory use of the process so far. It does not fall again, so the
        // difference taken after the search is what the search added to the peak.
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

    void walStaysBoundedUnderOverlappingSearches_data()
    {
        QTest::addColumn<bool>("holdingSearchesBack");
        QTest::newRow("searches held back") << true;
        // Readers of older states waited for, new ones let through.
        QTest::newRow("beside the searches") << false;
    }

    void walStaysBoundedUnderOverlappingSearches()
    {
        QFETCH(bool, holdingSearchesBack);
        RecordDatabase& db = freshDatabase(plainRecords(40));
        SearchEngine::Limits limits;
        limits.timeLimit = std::chrono::milliseconds(150);
        SearchEngine engine(db.path(), &db, limits);
        QThreadPool checkpoints;
        // Lets one task in at a time: exchange returns the old value, so a commit that finds true
        // starts nothing. It also protects failedRestarts, a plain int that is touched by the
        // admitted task alone.
        std::atomic_bool checkpointing{false};
        int failedRestarts = 0;
        // The callback passes the work to a pool instead of doing it itself, so that the put that
        // set it off does not have to wait for the searches.
        db.setWalLimit(64, [&] {
            if (!checkpointing.exchange(true))
                checkpoints.start([&] {
                    // As the service does: beside the searches, and held back only after
                    // readers outlasted the restart again and again.
                    const auto restarted = holdingSearchesBack
                                               ? tl::expected<bool, QString>(false)
                                               : db.restartLog(std::chrono::milliseconds(300));
                    // A false value means that some reader outlasted the wait. Four such tries in
                    // a row lead to a checkpoint with the searches held back. In the other variant
                    // the value is set to false from the start, so that path is taken at each
                    // call.
                    if (restarted && *restarted) {
                        failedRestarts = 0;
                    } else if (holdingSearchesBack || ++failedRestarts >= 4) {
                        engine.runWithoutSearches([&] { db.checkpoint(); });
                        failedRestarts = 0;
                    }
                    checkpointing = false;
                });
        });
        // Two searchers keep a snapshot open at every moment while the writes go on.
        std::atomic_bool stop{false};
        QThreadPool searchers;
        searchers.setMaxThreadCount(2);
        for (int i = 0; i < 2; ++i)
            searchers.start([&] {
                // Joining 40 rows with themselves four times gives 2,560,000 combinations, which
                // keeps a snapshot open for a while; the limit of 150 ms ends a search that takes
                // longer. The results do not matter here.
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
        // Beside the searches, a try that some reader outlasts costs its wait: more time.
        const auto enough = [&] {
            // At least 2.5 seconds; beside the searches, longer until the log has shrunk twice,
            // but no more than about 10 seconds, after which the check below fails.
            return clock.elapsed() >= 2500 &&
                   (holdingSearchesBack || emptied >= 2 || clock.elapsed() >= 10000);
        };
        for (int i = 0; !enough(); ++i) {
            // The same forty addresses are written again and again, so the table keeps its size
            // while each replacement adds at least 20,000 letters to the log.
            record.email = QStringLiteral("r%1@x.com").arg(i % 40);
            QVERIFY(db.put(record));
            const qint64 size = QFileInfo(wal).size();
            // A log smaller than after the previous write has been emptied in between; these drops
            // are what is counted.
            emptied += size < last;
            last = size;
            largest = std::max(largest, size);
        }
        // The searchers have to stop before the checkpoints are waited for, and both before the
        // function returns, because their tasks refer to its local variables.
        stop = true;
        searchers.waitForDone();
        checkpoints.waitForDone();
        // The callback refers to local variables of this function, while the database outlives it,
        // so it must be removed before returning.
        db.setWalLimit(0, {});
        // Emptied again and again, where it only grew; how far it gets in between depends on
        // how fast the machine writes.
        QVERIFY2(emptied >= 2, qPrintable(QString::number(emptied)));
        // Beside the searches it may grow for the few failed tries before they are held back.
        const qint64 bound = qint64(holdingSearchesBack ? 32 : 160) * 1024 * 1024;
        // 32 MiB when the searches are held back at once, 160 MiB when up to four tries of 300 ms
        // may fail first.
        QVERIFY2(largest < bound, qPrintable(QStringLiteral("%1 bytes").arg(largest)));
    }

    // A reader that keeps an old state open (a long answer still being sent) must not hold
    // the writes up: only the restart beside the searches waits for such readers, and
    // briefly. A blocking checkpoint after each commit waited out the writer's whole busy
    // timeout (5 s) for every upload while the reader lasted.
    void writesDoNotWaitForALongReader()
    {
        RecordDatabase& db = freshDatabase(plainRecords(40));
        // A plain SQLite handle, unknown to the engine: runWithoutSearches could not wait for it
        // or close it.
        sqlite3* reader = nullptr;
        QCOMPARE(sqlite3_open_v2(db.path().toUtf8().constData(), &reader, SQLITE_OPEN_READONLY, nullptr),
                 SQLITE_OK);
        // BEGIN alone does not fix a snapshot in SQLite; the SELECT does. The transaction then
        // holds that state until the COMMIT below.
        QCOMPARE(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM curriculums;", nullptr, nullptr, nullptr),
                 SQLITE_OK);
        DBRecord record = sampleRecord(QStringLiteral("w0@x.com"), QStringLiteral("Femenino"), {}, {});
        record.summarizedText = QString(20000, u's');
        const QString wal = db.path() + QStringLiteral("-wal");
        qint64 slowest = 0;
        // Past a thousand pages of log (16 MB), where the checkpoint after each commit begins.
        for (int i = 0; QFileInfo(wal).size() < 20 * 1024 * 1024 && i < 5000; ++i) {
            record.email = QStringLiteral("w%1@x.com").arg(i % 40);
            QElapsedTimer put;
            put.start();
            QVERIFY(db.put(record));
            slowest = std::max(slowest, put.elapsed());
        }
        sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(reader);
        // Without this check the test could pass for the wrong reason, with a log so short that no
        // checkpoint was ever tried against the reader.
        QVERIFY2(QFileInfo(wal).size() >= 4 * 1024 * 1024,
                 "the log never grew past the checkpoint's threshold");
        // Half of the writer's busy timeout: a slow machine stays below it, a write that waited
        // the timeout out does not.
        QVERIFY2(slowest < 2500, qPrintable(QStringLiteral("a write waited %1 ms").arg(slowest)));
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
        // The arrival is set one second back while the limit is 200 ms, so the time is used up
        // before the search begins. The same query without that argument succeeds below, which
        // shows that the query itself is not slow.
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
        // The escapes are decoded before comparing, both the single one here and the pair of
        // surrogates in the next row.
        QTest::newRow("escaped") << QByteArray("[\"Ingl\\u00e9s\"]") << QByteArray("Inglés") << true;
        QTest::newRow("surrogates") << QByteArray("[\"\\ud83d\\ude00\"]") << QByteArray("😀") << true;
        QTest::newRow("quote inside")
            << QByteArray("[\"say \\\"hi\\\"\"]") << QByteArray("say \"hi\"") << true;
        QTest::newRow("nested values skipped")
            << QByteArray("[1, {\"a\": [\"x\"]}, [true, null], \"x\"]") << QByteArray("x") << true;
        // Strings inside inner arrays and objects do not count, nor do the names in an object;
        // only elements of the outermost array can match.
        QTest::newRow("only nested") << QByteArray("[[\"x\"], {\"x\": \"x\"}]") << QByteArray("x") << false;
        QTest::newRow("not an array") << QByteArray("\"x\"") << QByteArray("x") << false;
        // The match comes before the place where the text breaks off. The answer is still false,
        // as it is for extra text after the closing bracket, so a hit may not be reported until
        // the rest has been read.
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
        // The planner works on the translated text, which is why the condition below shows the
        // arrow form and not the colons.
        const auto semantic = planTopK(*translateSearchSql(semanticExample));
        QVERIFY(semantic);
        QVERIFY(semantic->descending);
        QCOMPARE(semantic->limit, 5);
        // The alias score in ORDER BY has been replaced with the expression it stands for, so the
        // key can be computed without the other columns.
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
        // For each of these the planner has to return nothing. random(), for instance, would be
        // drawn anew in a second step, DISTINCT and count(*) depend on more than one row, and the
        // placeholder gives no number of rows to keep. The structured example has neither an order
        // nor a limit.
        for (const QString& sql : others)
            QVERIFY2(!planTopK(sql), qPrintable(sql));
    }

    // The texts the searches build, on a small table of résumés with known vectors.
    void searchQueries()
    {
        // Five résumés chosen so that each condition of the two example texts rules someone out:
        // Eva lacks the language, the men fail the gender test of the first text, the women that
        // of the second, and Pedro has no vector.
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
        // The score of the structured search is a constant from the query, not a rank.
        QCOMPARE(row.value(u"score").toDouble(), 100.0);
        // The JSON column arrives as a nested object, so its members can be reached without
        // parsing a string again.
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
        // Pedro is among the five: a missing vector matters only for a query that computes a
        // score.
        QCOMPARE(all->size(), 5);

        // The semantic text: men only, Pedro has no vector and is left out; the score
        // is (d + 1) * 50: luis d = 0.25 -> 62.5, juan d = -0.1 -> 45.
        const auto semantic = engine.run(semanticExample);
        QVERIFY2(semantic, qPrintable(why(semantic)));
        QCOMPARE(emails(*semantic),
                 (QStringList{QStringLiteral("luis@x.com"), QStringLiteral("juan@x.com")}));
        // The vectors are 32-bit floats, and 0.1 has no exact form there, so the scores are
        // compared with a small tolerance.
        QVERIFY(qAbs(semantic->at(0).toObject().value(u"score").toDouble() - 62.5) < 1e-4);
        QVERIFY(qAbs(semantic->at(1).toObject().value(u"score").toDouble() - 45.0) < 1e-4);
    }

    // Top five of many, ranked in two steps over parallel id ranges, must be the rows
    // SQLite's own plan gives, conditions, missing vectors and ties included.
    void twoStepMatchesPlainPlan_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("fromVectors"); // ranked from the vectors in memory
        // Fewer rows meet the conditions than asked for: the ranking alone cannot tell
        // whether rows without a vector would follow, and leaves them to SQLite.
        QTest::addColumn<bool>("fewer");
        const std::vector<float> query = fakeEmbedding(QStringLiteral("m"), QStringLiteral("query"));
        const QString product = QStringLiteral("dot_product(vector, JSON_ARRAY_PACK('[") + vectorText(query) +
                                QStringLiteral("]'))");
        QTest::newRow("semantic") << semanticQuery(query) << true << false;
        QTest::newRow("semantic with conditions")
            << semanticQuery(query,
                             QStringLiteral(" jsonCVData::gender = '\"Masculino\"' AND "
                                            "JSON_ARRAY_CONTAINS_STRING(jsonCVData::languages,'Inglés')"))
            << true << false;
        // Only Catalan speakers: far fewer than the first look at the vectors keeps.
        QTest::newRow("semantic, rare condition")
            << semanticQuery(query,
                             QStringLiteral(" JSON_ARRAY_CONTAINS_STRING(jsonCVData::languages,'Catalán')"))
            << true << false;
        QTest::newRow("semantic, condition that nothing meets")
            << semanticQuery(query,
                             QStringLiteral(" jsonCVData::gender = '\"Femenino\"' AND "
                                            "JSON_ARRAY_CONTAINS_STRING(jsonCVData::languages,'Catalán')"))
            << true << true;
        QTest::newRow("semantic, fewer meet it than asked for")
            << semanticQuery(query, QStringLiteral(" email IN ('c1@x.com','c2@x.com','c9@x.com')")) << true
            << true;
        // One of them has no vector: its NULL key follows the others.
        QTest::newRow("semantic, fewer meet it, one without a vector")
            << semanticQuery(query, QStringLiteral(" email IN ('c1@x.com','c7@x.com')")) << false << true;
        // The limit of 300 is more than half of the 514 rows that have a vector, so the ranking
        // has to go on past its first selection.
        QTest::newRow("bare product, more than fit one look")
            << QStringLiteral("select email, ") + product +
                   QStringLiteral(" as d from curriculums order by d desc limit 300")
            << true << false;
        // The product's text inside a name is a name, not a call.
        QTest::newRow("a name that spells the product")
            << QStringLiteral("select email, ") + product + QStringLiteral(" as d, 1 as \"") + product +
                   QStringLiteral("\" from curriculums order by d desc limit 5")
            << true << false;
        // SQLite sorts NULL before all other values, so in ascending order the rows without a
        // vector come first. The vectors in memory know nothing of those rows, and the ranking
        // from memory does not apply.
        QTest::newRow("ascending") << QStringLiteral("select email, ") + product +
                                          QStringLiteral(" as d from curriculums order by d asc limit 7")
                                   << false << false;
        QTest::newRow("ties")
            << QStringLiteral("select email, length(email) as l from curriculums order by l desc limit 5")
            << false << false;
        QTest::newRow("by column") << QStringLiteral("select email from curriculums order by id desc limit 3")
                                   << false << false;
    }

    void twoStepMatchesPlainPlan()
    {
        QFETCH(QString, sql);
        QFETCH(bool, fromVectors);
        QFETCH(bool, fewer);
        // The table is filled once and shared by the rows of test data. The flag is set after the
        // insert has succeeded. The folder is declared before the database and is therefore
        // destroyed after it, when the file is closed.
        static bool filled = false;
        static QTemporaryDir dir;
        static std::unique_ptr<RecordDatabase> db;
        if (!filled) {
            db = std::move(*RecordDatabase::open(dir.filePath(QStringLiteral("many.sqlite3"))));
            QList<RecordDatabase::BulkRow> rows;
            // One row in three is Femenino. Catalán goes to 5, 102, 199, 296, 393, 490 and 587,
            // seven rows of 600; of these 490 has no vector, being a multiple of 7, which leaves
            // six for a limit of five.
            for (int i = 0; i < 600; ++i) {
                const DBRecord r = sampleRecord(
                    QStringLiteral("c%1@x.com").arg(i),
                    i % 3 ? QStringLiteral("Masculino") : QStringLiteral("Femenino"), {},
                    {i % 97 == 5 ? QStringLiteral("Catalán")
                                 : (i % 2 ? QStringLiteral("Inglés") : QStringLiteral("Español"))});
                const bool noVector = i % 7 == 0;
                // Vectors repeat after 50 rows, so many rows have exactly the same product and
                // their order among themselves is open.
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
        // Turns the two steps off, which makes SQLite's own plan the reference for the comparisons
        // below.
        plainLimits.twoStep = false;
        SearchEngine::Limits parallelLimits;
        // Settings that force the parallel path on a small table: 600 rows in ranges of 50 give
        // about twelve parts for four threads, with many borders where a row could be lost or read
        // twice.
        parallelLimits.parallelMinRows = 1;
        parallelLimits.rowsPerPartition = 50;
        parallelLimits.scanThreads = 4;
        SearchEngine plain(db->path(), db.get(), plainLimits);
        const auto expected = plain.run(sql);
        QVERIFY2(expected, qPrintable(why(expected)));
        QCOMPARE(plain.twoStepRuns(), 0);
        // The plan chosen from the estimate, and each of the two ways a semantic search
        // meets its conditions, taken whatever the estimate says.
        using Plan = SearchLimits::VectorPlan;
        for (const Plan vectorPlan : {Plan::chosen, Plan::rankFirst, Plan::filterFirst}) {
            parallelLimits.vectorPlan = vectorPlan;
            SearchEngine parallel(db->path(), db.get(), parallelLimits);
            const auto actual = parallel.run(sql);
            QVERIFY2(actual, qPrintable(why(actual)));
            QCOMPARE(parallel.twoStepRuns(), 1);
            // The ranking from memory is expected for the rows marked fromVectors, with one
            // exception: when it ranks first and runs out of matching rows, it cannot know whether
            // rows without a vector should follow, so SQLite answers and the counter stays at 0.
            QCOMPARE(parallel.vectorRuns(), fromVectors && !(fewer && vectorPlan == Plan::rankFirst) ? 1 : 0);
            const bool conditions = sql.contains(QLatin1String(" where "));
            // Which way the estimate picks is not checked here, because it may change with the
            // estimate; the forced plans must be followed exactly. A query without a condition has
            // nothing to filter first.
            if (vectorPlan != Plan::chosen)
                QCOMPARE(parallel.filterFirstRuns(),
                         int(fromVectors && conditions && vectorPlan == Plan::filterFirst));
            // Rows of equal key may come in either order; compare keys in order and the sets.
            QCOMPARE(actual->size(), expected->size());
            for (qsizetype i = 0; i < actual->size(); ++i) {
                const QJsonObject a = actual->at(i).toObject();
                const QJsonObject e = expected->at(i).toObject();
                QCOMPARE(a.keys(), e.keys());
                // No query here returns all three names. A missing one is undefined in both
                // results and compares as equal, so the same loop fits each query.
                for (const QString& key : {QStringLiteral("score"), QStringLiteral("d"), QStringLiteral("l")})
                    QCOMPARE(a.value(key), e.value(key));
            }
            QStringList a = emails(*actual);
            QStringList e = emails(*expected);
            // With equal lengths at the cut, the two plans may rightly keep different rows, so for
            // that query the keys alone are compared.
            if (QTest::currentDataTag() != QByteArrayView("ties")) {
                a.sort();
                e.sort();
                QCOMPARE(a, e);
            }
        }
    }

    // The vectors are ranked by several threads, each keeping its own best rows: a
    // thread whose rows all score high keeps only its very best, so rows below those
    // but above every other thread's are never candidates, yet they can be the answer.
    void rankingFindsRowsLeftOutOfOneThreadsBest()
    {
        QTemporaryDir dir;
        auto db = std::move(*RecordDatabase::open(dir.filePath(QStringLiteral("uneven.sqlite3"))));
        QList<RecordDatabase::BulkRow> rows;
        for (int i = 0; i < 32 * 1024; ++i) {
            // The first 1024 rows score 0.9, but only 24 of them meet the condition, at
            // 0.5 and a little more; the others score 0.1 and a little more and all meet it.
            const bool high = i < 1024;
            const bool meets = !high || i % 40 == 7;
            // The vector is {score, 0} and the query {1, 0}, so the product is the score itself.
            // The best matching rows are 1007, 967, 927, 887 and 847, with about 0.60 down to
            // 0.58, while the rows after the first 1,024 reach 0.133 at the most.
            const float score = high ? (meets ? 0.5f + float(i) * 1e-4f : 0.9f) : 0.1f + float(i) * 1e-6f;
            rows.append(
                {sampleRecord(QStringLiteral("u%1@x.com").arg(i),
                              meets ? QStringLiteral("Masculino") : QStringLiteral("Femenino"), {}, {}),
                 vectorblob::pack(std::vector<float>{score, 0.0f}), QStringLiteral("m")});
        }
        QVERIFY(db->putMany(rows));
        // Until the vectors are in memory SQLite would answer, and the case would pass without
        // testing the ranking.
        QVERIFY(waitForVectors(*db));
        const QString sql =
            semanticQuery({1.0f, 0.0f}, QStringLiteral(" jsonCVData::gender = '\"Masculino\"'"));
        SearchEngine::Limits plainLimits;
        plainLimits.twoStep = false;
        const auto expected = SearchEngine(db->path(), db.get(), plainLimits).run(sql);
        QVERIFY2(expected, qPrintable(why(expected)));
        QCOMPARE(expected->size(), 5);
        SearchEngine::Limits limits;
        // Ranking first is forced, because filtering first would never meet the rows that crowd
        // out the right ones.
        limits.vectorPlan = SearchLimits::VectorPlan::rankFirst;
        SearchEngine ranking(db->path(), db.get(), limits);
        // How the threads divide the rows can differ from run to run, so the search is repeated.
        // The winning scores are all different, which lets the order be compared too.
        for (int round = 0; round < 5; ++round) {
            const auto actual = ranking.run(sql);
            QVERIFY2(actual, qPrintable(why(actual)));
            QCOMPARE(emails(*actual), emails(*expected));
        }
        QCOMPARE(ranking.vectorRuns(), 5);
    }

    // The estimate filters first where few rows meet the conditions and ranks first
    // where many do.
    void semanticConditionsChooseTheirWay_data()
    {
        QTest::addColumn<QString>("condition");
        QTest::addColumn<bool>("filterFirst");
        QTest::newRow("every row") << QStringLiteral(
                                          " JSON_ARRAY_CONTAINS_STRING(jsonCVData::languages,'Español')")
                                   << false;
        QTest::newRow("half") << QStringLiteral(" jsonCVData::gender = '\"Masculino\"'") << false;
        // Of w0 to w19999, the numbers 1000, 2000 and so on up to 19000 end in three zeros: 19
        // rows of 20,000.
        QTest::newRow("one in a thousand") << QStringLiteral(" email LIKE '%000@x.com'") << true;
        QTest::newRow("none") << QStringLiteral(" email = 'nobody@x.com'") << true;
    }

    void semanticConditionsChooseTheirWay()
    {
        QFETCH(QString, condition);
        QFETCH(bool, filterFirst);
        static QTemporaryDir dir;
        static std::unique_ptr<RecordDatabase> db;
        // Filled on the first row of test data and kept for the others, since storing 20,000 rows
        // each time would be slow. As above, the folder is declared first so that it outlives the
        // database.
        if (!db) {
            db = std::move(*RecordDatabase::open(dir.filePath(QStringLiteral("wide.sqlite3"))));
            QList<RecordDatabase::BulkRow> rows;
            for (int i = 0; i < 20000; ++i)
                rows.append({sampleRecord(QStringLiteral("w%1@x.com").arg(i),
                                          i % 2 ? QStringLiteral("Masculino") : QStringLiteral("Femenino"),
                                          {}, {QStringLiteral("Español")}),
                             vectorblob::pack(fakeEmbedding(QStringLiteral("m"), QString::number(i))),
                             QStringLiteral("m")});
            QVERIFY(db->putMany(rows));
            QVERIFY(waitForVectors(*db));
        }
        SearchEngine engine(db->path(), db.get(), SearchEngine::Limits());
        const auto rows =
            engine.run(semanticQuery(fakeEmbedding(QStringLiteral("m"), QStringLiteral("query")), condition));
        QVERIFY2(rows, qPrintable(why(rows)));
        // Both ways rank from the vectors in memory and count as one vector run; the second
        // counter tells them apart.
        QCOMPARE(engine.vectorRuns(), 1);
        QCOMPARE(engine.filterFirstRuns(), filterFirst ? 1 : 0);
    }

    // Which ordering keys rise with one dot product and can be ranked from the vectors.
    void vectorRankingKeys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("ranked");
        const QString product = QStringLiteral("dot_product(vector, JSON_ARRAY_PACK('[0.5,-0.25]'))");
        QTest::newRow("the semantic search's")
            << QStringLiteral("GREATEST(0, LEAST(100, (") + product + QStringLiteral(" + 1) * 50))") << true;
        // The key is recognised by its meaning as SQL, so case and blanks make no difference.
        QTest::newRow("bare, other case and spaces")
            << QStringLiteral("DOT_PRODUCT( vector ,json_array_pack( '[0.5,-0.25]' ) )") << true;
        // The negative factor turns the order round: the highest product would have the lowest
        // score, and a ranking by product would return the wrong end.
        QTest::newRow("falling with the product")
            << QStringLiteral("GREATEST(0, LEAST(100, (") + product + QStringLiteral(" + 1) * -50))")
            << false;
        QTest::newRow("another column")
            << QStringLiteral("dot_product(email, JSON_ARRAY_PACK('[0.5]'))") << false;
        QTest::newRow("not a vector")
            << QStringLiteral("dot_product(vector, JSON_ARRAY_PACK('[0.5,x]'))") << false;
        // The added length depends on the row, so the product alone no longer decides the order.
        QTest::newRow("more after it") << product + QStringLiteral(" + length(email)") << false;
        QTest::newRow("two vectors") << QStringLiteral("dot_product(vector, vector)") << false;
    }

    void vectorRankingKeys()
    {
        QFETCH(QString, key);
        QFETCH(bool, ranked);
        const auto found = vectorRanking(key);
        QCOMPARE(found.has_value(), ranked);
        if (found)
            QCOMPARE(found->query, (std::vector<float>{0.5f, -0.25f}));
    }

    // The float products that pick the rows to check may be off by their rounding: the
    // ranking from memory must check every row within that margin, or it settles on a
    // row whose float product is high while the exact best one looked lower. Here the
    // last row's float product is 0 (2^24 + 1 rounds to 2^24) though its exact one is 1,
    // the best; the two others are checked first and look settled without the margin.
    void vectorRankingAllowsForTheFloatError_data()
    {
        QTest::addColumn<QString>("key");
        const QString product = QStringLiteral("dot_product(vector, JSON_ARRAY_PACK('[1,1,1]'))");
        QTest::newRow("bare product") << product;
        QTest::newRow("the semantic search's")
            << QStringLiteral("GREATEST(0, LEAST(100, (") + product + QStringLiteral(" + 1) * 50))");
    }

    void vectorRankingAllowsForTheFloatError()
    {
        QFETCH(QString, key);
        const float big = 16777216.0f; // 2^24
        QList<QPair<DBRecord, std::vector<float>>> records;
        const auto add = [&records](const char* email, std::vector<float> vector) {
            records.append({sampleRecord(QString::fromLatin1(email), QStringLiteral("Femenino"), {}, {}),
                            std::move(vector)});
        };
        add("near@x.com", {0.6f, 0.0f, 0.0f});
        add("nearer@x.com", {0.5f, 0.0f, 0.0f});
        // Exactly, 2^24 + 1 - 2^24 = 1. In floats the 1 is lost and the sum is 0, below the 0.6
        // and 0.5 of the other two rows. With the score formula the exact values are 100, 80 and
        // 75.
        add("best@x.com", {big, 1.0f, -big});
        RecordDatabase& db = freshDatabase(records);
        QVERIFY(waitForVectors(db));
        const QString sql = QStringLiteral("select email, ") + key +
                            QStringLiteral(" as score from curriculums order by score desc limit 1");
        SearchEngine::Limits plainLimits;
        plainLimits.twoStep = false;
        SearchEngine plain(db.path(), &db, plainLimits);
        SearchEngine ranked(db.path(), &db, {});
        const auto expected = plain.run(sql);
        const auto actual = ranked.run(sql);
        QVERIFY2(expected, qPrintable(why(expected)));
        QVERIFY2(actual, qPrintable(why(actual)));
        // The reference is checked against the known answer first; otherwise both engines could
        // agree on a wrong row and the test would pass.
        QCOMPARE(emails(*expected), QStringList{QStringLiteral("best@x.com")});
        QCOMPARE(ranked.vectorRuns(), 1);
        QCOMPARE(emails(*actual), emails(*expected));
    }

    // Past a thousand vectors the ranking reads them in several parts at once; a row
    // lost or read twice where one part meets the next changes an answer that takes
    // nearly every row. The products rise with the id, so the rows where the parts
    // meet are among the best.
    void vectorRankingReadsEveryPart()
    {
        const std::vector<float> query = fakeEmbedding(QStringLiteral("m"), QStringLiteral("query"));
        QList<QPair<DBRecord, std::vector<float>>> records;
        for (int i = 0; i < 1100; ++i) {
            // Row i has the query's vector multiplied by i + 1, so its product is i + 1 times that
            // of the first row. With 1,100 rows and a limit of 1,000, exactly p0 to p99 must be
            // missing.
            std::vector<float> v = query;
            for (float& x : v)
                x *= float(i + 1);
            records.append(
                {sampleRecord(QStringLiteral("p%1@x.com").arg(i), QStringLiteral("Femenino"), {}, {}), v});
        }
        RecordDatabase& db = freshDatabase(records);
        QVERIFY(waitForVectors(db));
        const QString sql = QStringLiteral("select email, dot_product(vector, JSON_ARRAY_PACK('[") +
                            vectorText(query) +
                            QStringLiteral("]')) as d from curriculums order by d desc limit 1000");
        SearchEngine::Limits plainLimits;
        plainLimits.twoStep = false;
        SearchEngine plain(db.path(), &db, plainLimits);
        SearchEngine ranked(db.path(), &db, {});
        const auto expected = plain.run(sql);
        const auto actual = ranked.run(sql);
        QVERIFY2(expected, qPrintable(why(expected)));
        QVERIFY2(actual, qPrintable(why(actual)));
        QCOMPARE(ranked.vectorRuns(), 1);
        QStringList a = emails(*actual);
        QStringList e = emails(*expected);
        // The size is checked before sorting: together with the comparison below it shows a row
        // that was dropped as well as one that came twice.
        QCOMPARE(a.size(), 1000);
        a.sort();
        e.sort();
        QCOMPARE(a, e);
    }

    // After every kind of write, the ranking from memory gives the rows SQLite gives.
    void vectorRankingFollowsEveryWrite()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("writes.sqlite3"));
        auto opened = RecordDatabase::open(path);
        QVERIFY(opened);
        RecordDatabase& db = **opened;
        QList<RecordDatabase::BulkRow> rows;
        for (int i = 0; i < 200; ++i)
            rows.append({sampleRecord(QStringLiteral("w%1@x.com").arg(i), QStringLiteral("Femenino"), {}, {}),
                         vectorblob::pack(fakeEmbedding(QStringLiteral("m"), QString::number(i))),
                         QStringLiteral("m")});
        QVERIFY(db.putMany(rows));
        const std::vector<float> query = fakeEmbedding(QStringLiteral("m"), QStringLiteral("query"));
        const QString sql = semanticQuery(query);
        SearchEngine::Limits plainLimits;
        plainLimits.twoStep = false;
        SearchEngine plain(path, &db, plainLimits);
        // Compares a new engine with SQLite's plan after each step. A failed check returns from
        // the lambda alone, so the later steps still run; the text passed in names the step in the
        // message.
        auto checkSame = [&](const char* after) {
            // A fresh engine as well: the vectors are read again when the database opens.
            SearchEngine ranked(path, &db, {});
            const auto expected = plain.run(sql);
            const auto actual = ranked.run(sql);
            QVERIFY2(expected && actual, after);
            // If the engine had fallen back to SQLite, the two answers would agree without proving
            // anything about the vectors in memory.
            QVERIFY2(ranked.vectorRuns() == 1, after);
            QVERIFY2(emails(*actual) == emails(*expected), after);
        };
        checkSame("the first rows");
        // Remembered now, because the row inserted next takes first place for a while.
        const QString best = emails(*plain.run(sql)).first();

        // The query's own vector: a new best row.
        QVERIFY(db.putMany({{sampleRecord(QStringLiteral("new@x.com"), QStringLiteral("Femenino"), {}, {}),
                             vectorblob::pack(query), QStringLiteral("m")}}));
        checkSame("an insert");
        QVERIFY(db.remove(QStringLiteral("new@x.com")));
        checkSame("a delete");
        // The best row's text changes: it loses its vector until it is embedded again.
        QVERIFY(
            db.put(sampleRecord(best, QStringLiteral("Femenino"), {}, {}, QStringLiteral("Otra profesión"))));
        checkSame("a replacement with a new text");
        const auto pending = db.pendingEmbeddings(QStringLiteral("m"), 0, 10);
        // The new profession is part of the embedded text, so exactly this row has lost its
        // vector, and its new id is read here for the two writes that follow.
        QVERIFY(pending && pending->size() == 1);
        // The opposite of the query gives the lowest product possible at this length, and the
        // query itself the highest. The row goes from no place to last and then to first, so a
        // vector left over from the earlier write would show.
        std::vector<float> opposite = query;
        for (float& x : opposite)
            x = -x;
        QVERIFY(db.storeVector(pending->first().id, QStringLiteral("m"), vectorblob::pack(opposite)));
        checkSame("a new vector");
        QVERIFY(db.storeVector(pending->first().id, QStringLiteral("m"), vectorblob::pack(query)));
        checkSame("a vector changed again");

        // A vector of another length has no score; memory then leaves the ranking to SQLite.
        QVERIFY(db.putMany({{sampleRecord(QStringLiteral("short@x.com"), QStringLiteral("Femenino"), {}, {}),
                             vectorblob::pack({1.0f, 0.0f}), QStringLiteral("m")}}));
        SearchEngine ranked(path, &db, {});
        const auto answered = ranked.run(sql);
        QVERIFY(answered);
        // With the short vector present the engine must not rank from memory, yet its answer still
        // has to match SQLite's.
        QCOMPARE(ranked.vectorRuns(), 0);
        QCOMPARE(emails(*answered), emails(*plain.run(sql)));
    }

    // While the best rows are replaced over and over (each replacement commits a new
    // row and drops the old one), no search may miss one of them or see one twice.
    void vectorRankingNeverMissesARowWhileWritesCommit()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("busy.sqlite3"));
        auto opened = RecordDatabase::open(path);
        QVERIFY(opened);
        RecordDatabase& db = **opened;
        const std::vector<float> query = fakeEmbedding(QStringLiteral("m"), QStringLiteral("query"));
        QList<RecordDatabase::BulkRow> rows;
        QStringList best;
        for (int i = 0; i < 300; ++i) {
            std::vector<float> v = fakeEmbedding(QStringLiteral("m"), QString::number(i));
            // True for 0, 60, 120, 180 and 240, which makes five rows, as many as the search asks
            // for. Their vectors are the query plus a hundredth of another one, brought back to
            // unit length.
            if (i % 60 == 0) {
                // Close to the query: these five are the answer in every snapshot.
                for (std::size_t k = 0; k < v.size(); ++k)
                    v[k] = query[k] + 0.01f * v[k];
                vectorblob::normalize(v);
                best.append(QStringLiteral("b%1@x.com").arg(i));
            }
            rows.append({sampleRecord(i % 60 == 0 ? best.last() : QStringLiteral("o%1@x.com").arg(i),
                                      QStringLiteral("Femenino"), {}, {}),
                         vectorblob::pack(v), QStringLiteral("m")});
        }
        QVERIFY(db.putMany(rows));
        // Sorted once here and compared with sorted answers, because the order of these five is
        // not what this case is about.
        best.sort();

        std::atomic_bool stop{false};
        std::thread writer([&] {
            // Goes round the five addresses without a pause until told to stop, so searches keep
            // meeting a commit at different moments.
            for (int round = 0; !stop.load(); ++round) {
                const QString email = best[round % best.size()];
                // The same text keeps the vector on the row that replaces it.
                db.put(sampleRecord(email, QStringLiteral("Femenino"), {}, {}));
            }
        });
        SearchEngine engine(path, &db, {});
        const QString sql = semanticQuery(query);
        int wrong = 0;
        QString example;
        for (int i = 0; i < 150; ++i) {
            const auto answer = engine.run(sql);
            // A failed search puts its message in the list; it cannot equal the five addresses, so
            // it is counted as wrong and can appear in the example.
            QStringList got = answer ? emails(*answer) : QStringList{answer.error().message};
            got.sort();
            if (got != best) {
                ++wrong;
                example = got.join(u' ');
            }
        }
        // The thread is stopped and joined before the first check. A failed check returns at once,
        // and destroying a thread that is still joinable ends the program.
        stop = true;
        writer.join();
        QVERIFY2(wrong == 0, qPrintable(QStringLiteral("%1 wrong answers, e.g. %2").arg(wrong).arg(example)));
        // Some searches may be left to SQLite while a commit is in progress, but most have to come
        // from memory, or the case would not test what it is meant to.
        QVERIFY(engine.vectorRuns() > 100);
    }

    // Vectors read in the background after the open: searches meanwhile are SQLite's,
    // writes meanwhile are not lost, and once read the ranking gives SQLite's rows.
    void vectorsReadInTheBackground()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("later.sqlite3"));
        const std::vector<float> query = fakeEmbedding(QStringLiteral("m"), QStringLiteral("query"));
        {
            // The scope closes the first database, so that the second one starts without any
            // vectors in memory from these writes.
            auto db = RecordDatabase::open(path);
            QList<RecordDatabase::BulkRow> rows;
            for (int i = 0; i < 20000; ++i)
                rows.append(
                    {sampleRecord(QStringLiteral("g%1@x.com").arg(i), QStringLiteral("Femenino"), {}, {}),
                     vectorblob::pack(fakeEmbedding(QStringLiteral("m"), QString::number(i))),
                     QStringLiteral("m")});
            QVERIFY((*db)->putMany(rows));
        }
        auto opened = RecordDatabase::open(path, 10);
        QVERIFY(opened);
        RecordDatabase& db = **opened;
        // Begins the background reading, which the writes below are meant to overlap;
        // waitForVectors further down marks its end.
        db.readRemainingVectors();
        // Written while the rest is read: a new best row, and a best row's text changed.
        QVERIFY(db.putMany({{sampleRecord(QStringLiteral("new@x.com"), QStringLiteral("Femenino"), {}, {}),
                             vectorblob::pack(query), QStringLiteral("m")}}));
        SearchEngine::Limits plainLimits;
        plainLimits.twoStep = false;
        SearchEngine plain(path, &db, plainLimits);
        const QString sql = semanticQuery(query);
        // The row just inserted has the query's own vector and takes first place, so index 1 is
        // the best of the older rows.
        const QString second = emails(*plain.run(sql)).at(1);
        QVERIFY(db.put(sampleRecord(second, QStringLiteral("Femenino"), {}, {}, QStringLiteral("Otra"))));
        QVERIFY(waitForVectors(db));
        SearchEngine ranked(path, &db, {});
        const auto answer = ranked.run(sql);
        QVERIFY(answer);
        QCOMPARE(ranked.vectorRuns(), 1);
        QCOMPARE(emails(*answer), emails(*plain.run(sql)));
        // The new text took this row's vector away. If the background reading had put the old
        // vector back, the row would still be among the best.
        QVERIFY(!emails(*answer).contains(second));
    }

    // A structured search whose answer has tens of thousands of rows is answered whole:
    // only the byte budget stops an answer.
    void longAnswersAreAnswered()
    {
        QList<QPair<DBRecord, std::vector<float>>> records;
        for (int i = 0; i < 30000; ++i)
            records.append(
                {sampleRecord(QStringLiteral("m%1@x.com").arg(i),
                              i % 3 ? QStringLiteral("Masculino") : QStringLiteral("Femenino"), {}, {}),
                 {}});
        RecordDatabase& db = freshDatabase(records);
        SearchEngine engine(db.path(), &db, {});
        const auto answer =
            engine.run(structuredQuery(QStringLiteral(" jsonCVData::gender = '\"Masculino\"'")));
        QVERIFY2(answer, qPrintable(why(answer)));
        // Two rows in three are Masculino: 30,000 - 10,000 = 20,000. The last one is 29999, which
        // leaves 2 when divided by 3, so the answer was not cut short at the end.
        QCOMPARE(answer->size(), 20000);
        QCOMPARE(answer->last().toObject().value(u"email").toString(), QStringLiteral("m29999@x.com"));
    }

    // Past the size made whole, an answer is streamed: the same bytes, in pieces of
    // about half a megabyte, whatever the columns; short answers and top-n plans stay whole.
    void streamedAnswersAreTheWholeOnes_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("streamed");
        QTest::newRow("structured") << structuredQuery(QStringLiteral(" jsonCVData::gender = '\"Femenino\"'"))
                                    << true;
        QTest::newRow("blobs, numbers, names twice")
            << QStringLiteral(
                   "select email, vector, x'00ff10' as b, 0.1 as tenth, 1 as dup, id as dup, NULL as "
                   "nil, summarizedText from curriculums")
            << true;
        // Rows with an even number have no vector, so their score is NULL and they are left out.
        // The measuring pass and the streaming pass have to agree on that.
        QTest::newRow("rows without a score left out")
            << QStringLiteral(
                   "select email, summarizedText, dot_product(vector, JSON_ARRAY_PACK('[1,0]')) as "
                   "score from curriculums")
            << true;
        // The condition 0 is false for each row, and an empty answer is far below the 4,096 bytes
        // from which this test streams.
        QTest::newRow("nothing found") << structuredQuery(QStringLiteral(" 0")) << false;
        QTest::newRow("top n") << semanticQuery({1.0f, 0.0f}) << false;
    }

    void streamedAnswersAreTheWholeOnes()
    {
        QFETCH(QString, sql);
        QFETCH(bool, streamed);
        QList<QPair<DBRecord, std::vector<float>>> records;
        // 400 of the 600 rows are Femenino, each with more than 3,000 letters: over 1.2 MB for the
        // structured search, so at least three pieces of about half a megabyte.
        for (int i = 0; i < 600; ++i) {
            DBRecord record = sampleRecord(QStringLiteral("s%1@x.com").arg(i),
                                           i % 3 ? QStringLiteral("Femenino") : QStringLiteral("Masculino"),
                                           {QStringLiteral("C\"++")}, {QStringLiteral("Inglés")});
            // The end of each summary needs escaping or more than one byte, so a piece that was
            // cut or counted wrongly there would change the bytes.
            record.summarizedText = QString(3000, QChar(u'a' + i % 26)) + QStringLiteral("ñ\t\"");
            records.append({record, i % 2 ? std::vector<float>{0.6f, 0.8f} : std::vector<float>{}});
        }
        RecordDatabase& db = freshDatabase(records);
        SearchEngine whole(db.path(), &db, {});
        const auto expected = whole.runToJson(sql);
        QVERIFY2(expected, qPrintable(why(expected)));

        SearchEngine engine(db.path(), &db, streamingPast(4096));
        // runToJson returns the complete text even when the engine streams inside, so it is
        // compared before the pieces are taken one by one below.
        const auto drained = engine.runToJson(sql);
        QVERIFY2(drained, qPrintable(why(drained)));
        QCOMPARE(*drained, *expected);
        auto answer = engine.start(sql);
        QVERIFY2(answer, qPrintable(why(answer)));
        QCOMPARE(bool(answer->stream), streamed);
        if (!streamed) {
            QCOMPARE(answer->rows, *expected);
            return;
        }
        QByteArray rows;
        int pieces = 0;
        // The call that returns false can still add bytes, so its piece is measured and counted
        // like the others.
        for (bool more = true; more; ++pieces) {
            const qsizetype before = rows.size();
            more = answer->stream->next(rows);
            // Half a megabyte plus 8 KiB of room, since a piece may run past the mark by the row
            // being written.
            QVERIFY2(rows.size() - before < 512 * 1024 + 8 * 1024,
                     qPrintable(QString::number(rows.size() - before)));
        }
        QVERIFY2(!answer->stream->error(),
                 qPrintable(answer->stream->error().value_or(SearchError{}).message));
        QCOMPARE(rows, *expected);
        QVERIFY2(pieces > 1, qPrintable(QString::number(pieces)));
        // Asking again after the end has to stay harmless and return false.
        QVERIFY(!answer->stream->next(rows));
    }

    // A long answer is measured to its end before anything of it is handed out: the
    // budget, the row cap and the time limit refuse it as they refuse a short one.
    void longAnswersAreRefusedBeforeTheirRows_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<qint64>("budget");
        QTest::addColumn<int>("maxRows");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        const QString texts = QStringLiteral("select printf('%.*c', 1000, 'a') as t from curriculums");
        QTest::newRow("budget") << texts << qint64(20 * 1024) << std::numeric_limits<int>::max()
                                << int(SearchError::Kind::tooLarge)
                                << QStringLiteral("larger than 20480 bytes");
        // The first 29 rows, about 30 KB, fit into 40 KiB. Only the last row has the blob, whose
        // 30,000 zeros take some 60,000 characters, so the refusal depends on reading to the very
        // end.
        QTest::newRow("one blob past the budget")
            << QStringLiteral("select t, b from (select printf('%.*c', 1000, 'a') as t, "
                              "CASE WHEN email = 'r29@x.com' THEN zeroblob(30000) END as b from curriculums)")
            << qint64(40 * 1024) << std::numeric_limits<int>::max() << int(SearchError::Kind::tooLarge)
            << QStringLiteral("larger than 40960 bytes");
        QTest::newRow("rows") << texts << SearchEngine::Limits().maxReplyBytes << 20
                              << int(SearchError::Kind::tooManyRows) << QStringLiteral("more than 20 rows");
        // The last row alone joins the 30 rows with themselves six times, 729,000,000
        // combinations, and so the limit is met after all the others have been made.
        QTest::newRow("time")
            << QStringLiteral(
                   "select t, n from (select printf('%.*c', 1000, 'a') as t, CASE WHEN email = "
                   "'r29@x.com' THEN (select count(*) from curriculums a, curriculums b, curriculums c, "
                   "curriculums d, curriculums e, curriculums f) END as n from curriculums)")
            << SearchEngine::Limits().maxReplyBytes << std::numeric_limits<int>::max()
            << int(SearchError::Kind::timeLimit) << QStringLiteral("ran longer than 1000 ms");
    }

    void longAnswersAreRefusedBeforeTheirRows()
    {
        QFETCH(QString, sql);
        QFETCH(qint64, budget);
        QFETCH(int, maxRows);
        QFETCH(int, kind);
        QFETCH(QString, message);
        RecordDatabase& db = freshDatabase(plainRecords(30));
        // Two or three rows of 1,000 letters pass 2,048 bytes, so these answers leave the whole
        // path early and are refused while being measured for streaming.
        SearchEngine::Limits limits = streamingPast(2048);
        limits.maxReplyBytes = budget;
        limits.maxRows = maxRows;
        limits.timeLimit = std::chrono::milliseconds(1000);
        SearchEngine engine(db.path(), &db, limits);
        const auto answer = engine.start(sql);
        QVERIFY(!answer);
        QCOMPARE(int(answer.error().kind), kind);
        QVERIFY2(answer.error().message.contains(message), qPrintable(answer.error().message));
        // Nothing of it is left holding a snapshot.
        QElapsedTimer clock;
        clock.start();
        // This waits until no search holds a snapshot. The empty task returns quickly only if the
        // refused answer has let go of its own.
        engine.runWithoutSearches([] {});
        QVERIFY(clock.elapsed() < 1000);
    }

    // Both readings of a long answer see one snapshot: what commits between them, or
    // while the answer is handed out, is not in it.
    void writesBetweenThePassesChangeNothing()
    {
        // 400 summaries of 3,000 letters make more than 1.2 MB, several pieces, so the stream is
        // still open while the later writes commit.
        RecordDatabase& db = freshDatabase(plainRecords(400, 3000));
        const QString sql = structuredQuery();
        SearchEngine whole(db.path(), &db, {});
        const auto before = whole.runToJson(sql);
        QVERIFY2(before, qPrintable(why(before)));
        SearchEngine engine(db.path(), &db, streamingPast(4096));
        // When start returns, the answer has been measured but none of it handed out: the writes
        // that follow fall between the two readings.
        auto answer = engine.start(sql);
        QVERIFY2(answer && answer->stream, qPrintable(why(answer)));

        // An insert, a delete and a replacement, one of each kind; another delete follows once the
        // first piece has been read.
        DBRecord added = sampleRecord(QStringLiteral("added@x.com"), QStringLiteral("Femenino"), {}, {});
        QVERIFY(db.put(added));
        QCOMPARE(db.remove(QStringLiteral("r0@x.com")), true);
        DBRecord changed = sampleRecord(QStringLiteral("r399@x.com"), QStringLiteral("Masculino"), {}, {});
        changed.name = QStringLiteral("Otra");
        QVERIFY(db.put(changed));
        QByteArray rows;
        QVERIFY(answer->stream->next(rows));
        QVERIFY(db.remove(QStringLiteral("r200@x.com")));
        while (answer->stream->next(rows)) {
        }
        QVERIFY(!answer->stream->error());
        QCOMPARE(rows, *before);

        const auto after = whole.run(sql);
        QVERIFY(after);
        // 400 + 1 added - 2 removed = 399; the replacement does not change the number. This shows
        // that the writes did commit while the stream kept its older state.
        QCOMPARE(after->size(), 399);
        QVERIFY(emails(*after).contains(QStringLiteral("added@x.com")));
        QVERIFY(!emails(*after).contains(QStringLiteral("r0@x.com")));
    }

    // A stream holds a snapshot, which keeps the write-ahead log from restarting: it lets
    // go once closed or at its time limit, whether or not anyone reads it again, and it
    // may outlive its engine.
    void streamsLetGoOfTheirSnapshot_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("timeLimitMs");
        // With 30 seconds allowed, a checkpoint that gets through quickly must be due to the
        // closing and not to the limit. The unread stream has nothing but its limit to end it and
        // gets 600 ms.
        QTest::newRow("closed") << QStringLiteral("closed") << 30000;
        QTest::newRow("destroyed") << QStringLiteral("destroyed") << 30000;
        QTest::newRow("left unread") << QStringLiteral("unread") << 600;
        QTest::newRow("engine gone first") << QStringLiteral("engine gone") << 30000;
    }

    void streamsLetGoOfTheirSnapshot()
    {
        QFETCH(QString, how);
        QFETCH(int, timeLimitMs);
        RecordDatabase& db = freshDatabase(plainRecords(400, 3000));
        const QString sql = structuredQuery();
        const auto expected = SearchEngine(db.path(), &db, {}).runToJson(sql);
        QVERIFY(expected);
        SearchEngine::Limits limits = streamingPast(4096);
        limits.timeLimit = std::chrono::milliseconds(timeLimitMs);
        // Held by pointer, so that one of the variants can destroy the engine while its stream is
        // still in use.
        auto engine = std::make_unique<SearchEngine>(db.path(), &db, limits);
        auto answer = engine->start(sql);
        QVERIFY2(answer && answer->stream, qPrintable(why(answer)));
        std::unique_ptr<SearchEngine::Stream> stream = std::move(answer->stream);
        QByteArray rows;
        // One piece of an answer of more than a megabyte: the stream has begun and still has rows
        // to give, so it holds its snapshot.
        QVERIFY(stream->next(rows));

        if (how == u"engine gone") {
            engine.reset();
            while (stream->next(rows)) {
            }
            QVERIFY(!stream->error());
            QCOMPARE(rows, *expected);
            return;
        }
        if (how == u"closed")
            stream->close();
        if (how == u"destroyed")
            stream.reset();
        // Committed meanwhile, and checkpointed once the way is clear.
        QVERIFY(db.put(sampleRecord(QStringLiteral("late@x.com"), QStringLiteral("Femenino"), {}, {})));
        QElapsedTimer clock;
        clock.start();
        bool checkpointed = false;
        // The task runs once no search or stream stands in its way; the flag records that the
        // checkpoint itself succeeded too.
        engine->runWithoutSearches([&] { checkpointed = bool(db.checkpoint()); });
        QVERIFY(checkpointed);
        // At once, or for the stream left unread soon after its limit: long before 30 s.
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        // The log is emptied only when no reader needs it any more, so a size of 0 is the proof
        // that the snapshot was released.
        QCOMPARE(QFileInfo(db.path() + QStringLiteral("-wal")).size(), 0);
        // The destroyed stream is gone by now; the closed one and the unread one are asked again.
        // Both must return nothing more and give a reason: the time limit for the one, an internal
        // error for the one closed by hand.
        if (stream) {
            QVERIFY(!stream->next(rows));
            QVERIFY(stream->error());
            QCOMPARE(stream->error()->kind,
                     how == u"unread" ? SearchError::Kind::timeLimit : SearchError::Kind::internal);
            QVERIFY(stream->expired());
        }
        QVERIFY(engine->run(QStringLiteral("select email from curriculums where email = 'late@x.com'")));
    }

    // A checkpoint that began waiting while an answer was still being counted closes the
    // stream that answer became, once its limit has passed, even if no one reads it.
    void aWaitingCheckpointMeetsTheStreamsThatBegin()
    {
        RecordDatabase& db = freshDatabase(plainRecords(100, 3000));
        SearchEngine::Limits limits = streamingPast(4096);
        // Long enough for the count to finish and the stream to begin, short enough for the wait
        // below to see it end.
        limits.timeLimit = std::chrono::milliseconds(1500);
        SearchEngine engine(db.path(), &db, limits);
        // The last row takes a while to make: the checkpoint comes meanwhile.
        const QString sql = QStringLiteral(
            "select summarizedText, CASE WHEN email = 'r99@x.com' THEN (select count(*) from curriculums a, "
            "curriculums b, curriculums c, (select 1 from curriculums limit 10) d) END as n from "
            "curriculums");
        QElapsedTimer clock;
        clock.start();
        // Declared outside the thread that fills it and not read until that thread has been
        // joined, so it needs no lock.
        std::unique_ptr<SearchEngine::Stream> stream;
        std::thread searcher([&] {
            if (auto answer = engine.start(sql))
                stream = std::move(answer->stream);
        });
        QThread::msleep(20);
        std::atomic_bool through{false};
        std::thread checkpoint([&] { engine.runWithoutSearches([&] { through = true; }); });
        searcher.join();
        // The time that start took. It has to be more than the 20 ms before the checkpoint thread
        // began, or the checkpoint came too late to wait for a running count; the last check makes
        // sure of that.
        const qint64 counted = clock.elapsed();
        QVERIFY2(stream, qPrintable(QStringLiteral("no stream after %1 ms").arg(counted)));
        while (!through && clock.elapsed() < 6000)
            QThread::msleep(5);
        // Noted before the stream is destroyed, since destroying it would also let the checkpoint
        // through and hide a failure.
        const bool closedAtItsLimit = through;
        stream.reset(); // lets a stuck checkpoint go, so that the test ends
        checkpoint.join();
        QVERIFY2(closedAtItsLimit, qPrintable(QStringLiteral("counted in %1 ms").arg(counted)));
        QVERIFY2(counted > 20,
                 qPrintable(QStringLiteral("counted in %1 ms, before the checkpoint").arg(counted)));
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
        // The second statement would do no harm, but it is refused like the one that deletes: the
        // rule is one statement, whatever it does.
        QTest::newRow("second select")
            << QStringLiteral("select 1; select 2") << QStringLiteral("only one statement");
        QTest::newRow("load_extension")
            << QStringLiteral("select load_extension('/tmp/x.so')") << QStringLiteral("load_extension");
        // The search may read the résumés but not the stored PDFs, which are in a table of their
        // own.
        QTest::newRow("pdf table") << QStringLiteral("select pdf from curriculumFiles")
                                   << QStringLiteral("curriculumFiles");
        QTest::newRow("schema table")
            << QStringLiteral("select sql from sqlite_schema") << QStringLiteral("sqlite_");
        // A statement beginning with WITH can still write, so looking at the first word is not
        // enough to recognise a query.
        QTest::newRow("write in a CTE")
            << QStringLiteral("WITH x AS (SELECT 1) DELETE FROM curriculums") << QStringLiteral("DELETE");
        QTest::newRow("transaction") << QStringLiteral("BEGIN IMMEDIATE") << QStringLiteral("transaction");
        QTest::newRow("vacuum") << QStringLiteral("VACUUM") << QStringLiteral("only SELECT");
        QTest::newRow("explain") << QStringLiteral("EXPLAIN select 1") << QStringLiteral("only SELECT");
    }

    void refusals()
    {
        QFETCH(QString, sql);
        // This name hides the helper why() within the function, so the messages below are taken
        // from the error directly.
        QFETCH(QString, why);
        RecordDatabase& db = freshDatabase(
            {{sampleRecord(QStringLiteral("a@x.com"), QStringLiteral("Femenino"), {}, {}), {1.0f}}});
        SearchEngine engine(db.path(), &db, {});
        const auto result = engine.run(sql);
        QVERIFY(!result);
        QVERIFY2(result.error().kind == SearchError::Kind::refused, qPrintable(result.error().message));
        QVERIFY2(result.error().message.contains(why), qPrintable(result.error().message));
        // An error alone would not prove that nothing happened: the row must still be there, and
        // ATTACH must not have created its file.
        const auto rows = db.list();
        QVERIFY(rows);
        QCOMPARE(rows->size(), 1);
        QCOMPARE(rows->first().email, QStringLiteral("a@x.com"));
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/quenda-attack.db")));
        // A refusal must leave the engine usable; the next ordinary query has to work.
        const auto journal = engine.run(QStringLiteral("select 1 as ok"));
        QVERIFY(journal);
    }

    void errors()
    {
        RecordDatabase& db = freshDatabase({});
        SearchEngine engine(db.path(), &db, {});
        const auto column = engine.run(QStringLiteral("select nosuch from curriculums"));
        QVERIFY(!column);
        // A query that is allowed but wrong is reported as invalid, not as refused, and SQLite's
        // message with the name of the column is passed on.
        QCOMPARE(column.error().kind, SearchError::Kind::invalid);
        QVERIFY(column.error().message.contains(u"nosuch"));
        // Text with nothing but a comment contains no statement to run and counts as invalid as
        // well.
        QCOMPARE(engine.run(QStringLiteral("  -- nothing\n")).error().kind, SearchError::Kind::invalid);
        // Here the error comes from a registered function and not from SQLite's parser; it has to
        // end up as the same kind.
        QCOMPARE(engine.run(QStringLiteral("select JSON_ARRAY_PACK('[x]')")).error().kind,
                 SearchError::Kind::invalid);
    }

    void timeLimitAndRowCap()
    {
        RecordDatabase& db = freshDatabase(plainRecords(60));
        SearchEngine::Limits limits;
        // 150 ms of limit against a check of 2 seconds below leaves room for slow machines and
        // still shows that the query was cut off.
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

        // Sixty rows against a cap of fifty: the answer is refused as a whole and not shortened to
        // the first fifty.
        const auto many = engine.run(structuredQuery());
        QVERIFY(!many);
        QCOMPARE(many.error().kind, SearchError::Kind::tooManyRows);
        // Exactly fifty rows are still allowed, so the cap is the largest permitted number and not
        // the first forbidden one. The query also shows that the engine goes on working after the
        // two failures.
        QVERIFY(engine.run(QStringLiteral("select email from curriculums limit 50")));
    }
};

// No display is needed, just an application object. The include after it brings in the code that
// moc generates for the class above, whose Q_OBJECT is in a source file and not in a header.
QTEST_GUILESS_MAIN(TestSearchSql)
#include "tst_searchsql.moc"
