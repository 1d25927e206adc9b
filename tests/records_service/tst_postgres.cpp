// The records service on PostgreSQL beside SQLite: the same searches over the same
// rows give the same answers, order and errors; the schema is marked as ours; the
// search role's sandbox holds.
#include "pgcluster.h"
#include "postgres/pgrecordstore.h"
#include "postgres/pgschema.h"
#include "postgres/pgsearch.h"
#include "search/searchengine.h"
#include "storage/recorddatabase.h"
#include "storage/vectorblob.h"

#include <cmath>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Rows and conditions draw from the same pool, so random searches do meet random rows. The
// near-twins matter: "C++" and "c++" differ in case, "SQL" and " SQL" in a leading space, and a
// backend that folded or trimmed them would answer differently from the other.
const QStringList skillPool = {"C++",        "c++", "O'Neil", "C:\\Dev", "\"quoted\"",
                               "Fotografía", "SQL", " SQL",   "Rust",    "it''s"};
// "Inglés" and "inglés" differ in case alone, and the accents put text outside ASCII through both
// backends.
const QStringList languagePool = {"Inglés", "inglés", "Español", "Français", "Deutsch"};

// Makes an SQL string literal by doubling single quotes: O'Neil becomes 'O''Neil', and the pool's
// it''s, which already holds two, gets four. Backslashes go through untouched, so both backends
// have to read them as plain characters.
QString literal(const QString& text)
{
    QString out = text;
    out.replace("'", "''");
    return "'" + out + "'";
}

// Nine significant digits are enough to tell any two floats apart, so the query text carries the
// same float values as the vector it was made from.
QString vectorText(const std::vector<float>& v)
{
    QStringList parts;
    for (const float x : v)
        parts << QString::number(double(x), 'g', 9);
    return "[" + parts.join(",") + "]";
}

// Draws each component from -1 up to 1, then normalizes. The generator is passed by reference and
// moves on with each call, so adding or dropping a call changes the vectors drawn after it.
std::vector<float> randomVector(QRandomGenerator& random, int dimensions)
{
    std::vector<float> v(static_cast<std::size_t>(dimensions));
    for (float& x : v)
        x = float(random.generateDouble() * 2 - 1);
    vectorblob::normalize(v);
    return v;
}

// Takes 0 to `most` items, since bounded() leaves out its upper end. Items are drawn with
// replacement, so a list may hold the same skill twice.
QStringList pick(QRandomGenerator& random, const QStringList& pool, int most)
{
    QStringList out;
    const int n = int(random.bounded(most + 1));
    for (int i = 0; i < n; ++i)
        out << pool[int(random.bounded(pool.size()))];
    return out;
}

// Goes through QJsonDocument so that quotes and backslashes in the pool are escaped as JSON wants
// them.
QString stringArray(const QStringList& items)
{
    QJsonArray a;
    for (const QString& s : items)
        a.append(s);
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

// The condition text of the structured search: " c1 AND c2 ...".
QString conditions(const QString& gender, const QStringList& tech, const QStringList& soft,
                   const QStringList& languages)
{
    QStringList list;
    // The gender is compared as JSON text, its double quotes included: Femenino is searched as
    // '"Femenino"'.
    if (!gender.isEmpty())
        list << "jsonCVData::gender = " + literal("\"" + gender + "\"");
    for (const QString& t : tech)
        list << "JSON_ARRAY_CONTAINS_STRING(jsonCVData::techSkills," + literal(t) + ")";
    for (const QString& t : soft)
        list << "JSON_ARRAY_CONTAINS_STRING(jsonCVData::softSkills," + literal(t) + ")";
    for (const QString& t : languages)
        list << "JSON_ARRAY_CONTAINS_STRING(jsonCVData::languages," + literal(t) + ")";
    // Empty when there is no condition, so that the caller can leave out the "where" altogether;
    // otherwise it starts with the space that has to follow it.
    return list.isEmpty() ? QString() : " " + list.join(" AND ");
}

DBRecord makeRecord(const QString& name, const QString& profession, const QString& email,
                    const QString& summary, const QString& cv)
{
    DBRecord record;
    record.name = name;
    record.profession = profession;
    record.email = email;
    record.summarizedText = summary;
    record.invitationMail = "Hola";
    record.jsonCVData = cv;
    return record;
}

// Ends in a comma: each query goes on with its own score column.
const QString columns = "select name,profession,email,summarizedText,invitationMail,jsonCVData,";
// Of length one (0.36 + 0.64) and of six dimensions, as most vectors of the first pair of
// databases are.
const std::vector<float> sharedVector = {0.6f, 0.0f, 0.8f, 0.0f, 0.0f, 0.0f};

// A fixed vector of 48 dimensions, and copies of it a few units in the last place away:
// their products with it are closer together than a float pass can tell apart.
std::vector<float> nearVector(QRandomGenerator* random)
{
    std::vector<float> v(48);
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = float(std::sin(double(i) * 0.7 + 0.3)) * 0.3f;
    // Without a generator the vector comes back unchanged; that is the one the near-tie searches
    // use as their probe.
    if (random) {
        for (float& x : v) {
            // Each component moves by -2 to 2 representable floats. bounded(5) giving 0 makes
            // steps -2: two moves down, while steps goes to -1 and then 0. The components lie
            // within 0.3 of zero, so the targets 1 and -1 give just the direction and are never
            // reached.
            for (int steps = int(random->bounded(5)) - 2; steps != 0; steps += steps > 0 ? -1 : 1)
                x = std::nextafter(x, steps > 0 ? 1.0f : -1.0f);
        }
    }
    return v;
}

} // namespace

// Qt Test runs the slots in the order declared, and a slot named like a test with _data at its end
// feeds that test its rows. The searches compare two backends filled alike by initTestCase, so a
// test that writes to one of the shared stores has to take its rows out again. Tests that need
// another starting state use databases of their own names, and the one that stops the server has a
// cluster of its own.
class TestPostgres : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void bothBackendsAnswerAlike_data();
    void bothBackendsAnswerAlike();
    void manyRowsRankAlike_data();
    void manyRowsRankAlike();
    void searchRoleSandbox_data();
    void searchRoleSandbox();
    void storageKeepsInsertionOrderAndReplacements();
    void schemaIsMarkedAsOurs();
    void olderSchemaIsUpgraded();
    void twoInstancesStayInStep();
    void serverLostAndBack();
    void embeddingBacklogIsShared();

private:
    // A SQLite file and a PostgreSQL database, each with its search.
    void openBoth(const QString& file, const QString& database, std::unique_ptr<RecordDatabase>& sqlite,
                  std::unique_ptr<SearchEngine>& engine, std::unique_ptr<PgRecordStore>& pg,
                  std::unique_ptr<PgSearch>& search);

    // Serves the databases of the tests but for serverLostAndBack, so it has to outlive the stores
    // and searches below.
    std::unique_ptr<PgCluster> m_cluster;
    // Holds the SQLite files. Declared ahead of the databases, it is destroyed after them, and the
    // folder goes with it.
    QTemporaryDir m_folder;
    std::unique_ptr<RecordDatabase> m_sqlite;
    // Keeps to the database it is given as a raw pointer, so m_sqlite has to be there for as long
    // as this is.
    std::unique_ptr<SearchEngine> m_engine;
    std::unique_ptr<PgRecordStore> m_pg;
    // Opened on *m_pg, and so released before it.
    std::unique_ptr<PgSearch> m_pgSearch;
    // More rows than the ranking's first pass keeps, many of them nearly tied.
    std::unique_ptr<RecordDatabase> m_manySqlite;
    std::unique_ptr<SearchEngine> m_manyEngine;
    std::unique_ptr<PgRecordStore> m_manyPg;
    std::unique_ptr<PgSearch> m_manyPgSearch;
};

// The checks here return from this helper alone, not from the test that calls it. A caller has to
// ask QTest::currentTestFailed() before it uses the pointers, of which some may still be null.
void TestPostgres::openBoth(const QString& file, const QString& database,
                            std::unique_ptr<RecordDatabase>& sqlite, std::unique_ptr<SearchEngine>& engine,
                            std::unique_ptr<PgRecordStore>& pg, std::unique_ptr<PgSearch>& search)
{
    const QString path = m_folder.filePath(file);
    auto opened = RecordDatabase::open(path);
    // The message may be built even when the check passes, so error() is asked for only where
    // there is one.
    QVERIFY2(opened, qPrintable(opened ? QString() : opened.error()));
    sqlite = std::move(*opened);
    // One set of limits for both searches, so that a difference in the answers cannot come from a
    // difference in limits.
    const SearchLimits limits;
    engine = std::make_unique<SearchEngine>(path, sqlite.get(), limits);
    auto store = PgRecordStore::open(m_cluster->address(database).toUtf8());
    QVERIFY2(store, qPrintable(store ? QString() : store.error()));
    pg = std::move(*store);
    auto made = PgSearch::open(*pg, limits);
    QVERIFY2(made, qPrintable(made ? QString() : made.error()));
    search = std::move(*made);
}

// Fills two pairs of databases: a small one with awkward values for the differential searches, and
// one of 400 rows for the ranking. A skip or a failure here keeps the test functions from running.
void TestPostgres::initTestCase()
{
    m_cluster = std::make_unique<PgCluster>();
    if (!m_cluster->failure().isEmpty())
        QSKIP(qPrintable(m_cluster->failure()));
    openBoth("records.sqlite3", "differential", m_sqlite, m_engine, m_pg, m_pgSearch);
    // Without this, a failed open would go on to write through null pointers.
    if (QTest::currentTestFailed())
        return;

    // The same rows on both, in the same order: quotes, backslashes, case, duplicates,
    // résumés without a vector and some with a vector of another length.
    QRandomGenerator random(30);
    // The generator has a constant seed, so a failure can be met again by running the test again.
    // Each record is built once and put in both stores, which keeps content and insertion order
    // the same.
    for (int i = 0; i < 60; ++i) {
        // "femenino" must not be taken for "Femenino", and the empty string stands for a résumé
        // without the member.
        const QString gender = QStringList{"Femenino", "Masculino", "femenino", ""}[int(random.bounded(4))];
        QJsonObject cv{
            {"techSkills", QJsonDocument::fromJson(stringArray(pick(random, skillPool, 4)).toUtf8()).array()},
            {"softSkills", QJsonDocument::fromJson(stringArray(pick(random, skillPool, 2)).toUtf8()).array()},
            {"languages",
             QJsonDocument::fromJson(stringArray(pick(random, languagePool, 3)).toUtf8()).array()}};
        // The member is left out rather than written empty, so that gender conditions also meet
        // rows where it is missing.
        if (!gender.isEmpty())
            cv.insert("gender", gender);
        const DBRecord record =
            makeRecord(QString("Candidata %1").arg(i), i % 3 ? "Desarrolladora" : "Fotógrafa",
                       QString("c%1@example.com").arg(i), QString("Resumen %1 con \\ y '").arg(i),
                       QString::fromUtf8(QJsonDocument(cv).toJson(QJsonDocument::Compact)));
        QVERIFY(m_sqlite->put(record));
        QVERIFY(m_pg->put(record));
    }
    // Members that are not arrays of strings, and strings written with escapes.
    for (const char* cv :
         {R"({"gender":"Femenino","techSkills":"SQL","softSkills":{"SQL":1},"languages":null})",
          R"({"techSkills":["x",["SQL"],{"SQL":true}],"softSkills":["SQL","SQL"]})",
          R"({"techSkills":["Fotograf\u00eda","O'Neil","\"quoted\"","C:\\Dev"],)"
          R"("languages":["Ingl\u00e9s"]})"}) {
        const DBRecord record =
            makeRecord("Rara", "Otra", QString("rara%1@example.com").arg(qHash(QByteArray(cv))), "Rara",
                       QString::fromUtf8(cv));
        QVERIFY(m_sqlite->put(record));
        QVERIFY(m_pg->put(record));
    }
    // Replacements move to the end on both.
    for (const int i : {3, 17}) {
        const DBRecord record =
            makeRecord(QString("Reemplazo %1").arg(i), "Otra", QString("c%1@example.com").arg(i), "Nuevo",
                       R"({"gender":"Masculino","techSkills":["SQL"],"softSkills":[],"languages":[]})");
        QVERIFY(m_sqlite->put(record));
        QVERIFY(m_pg->put(record));
    }
    // The limit of 1000 is well above the 63 rows, so one call can bring the whole backlog.
    auto lite = m_sqlite->pendingEmbeddings("m", 0, 1000);
    auto post = m_pg->pendingEmbeddings("m", 0, 1000);
    QVERIFY(lite && post);
    QCOMPARE(lite->size(), post->size());
    // The two lists are paired by position, each store being given its own id: nothing here asks
    // the ids to be equal across backends.
    for (qsizetype k = 0; k < lite->size(); ++k) {
        // Leaves out k = 4, 9, 14 and so on: 12 of 63 rows, which leaves 51 with a vector.
        if (k % 5 == 4)
            continue; // no vector
        // k = 10, 21, 32 and 43 get four dimensions instead of six. The draw is made even where
        // the shared vector then takes its place, so that choice does not shift the random numbers
        // that follow.
        QByteArray v = vectorblob::pack(randomVector(random, k % 11 == 10 ? 4 : 6));
        // Some résumés share one vector: their products tie.
        if (k % 7 == 2)
            v = vectorblob::pack(sharedVector);
        // With 63 rows, k = 2, 16, 23, 30, 37, 51 and 58 end up with the shared vector (9 and 44
        // were passed over above). Seven ties against a LIMIT of 5: insertion order decides which
        // of them are listed at all.
        QVERIFY(m_sqlite->storeVector((*lite)[k].id, "m", v));
        QVERIFY(m_pg->storeVector((*post)[k].id, "m", v));
    }

    openBoth("many.sqlite3", "many", m_manySqlite, m_manyEngine, m_manyPg, m_manyPgSearch);
    // Asked again after the second call, for the same reason as after the first.
    if (QTest::currentTestFailed())
        return;
    for (int i = 0; i < 400; ++i) {
        const DBRecord record = makeRecord(QString("Candidata %1").arg(i), "Desarrolladora",
                                           QString("m%1@example.com").arg(i), "Resumen", "{}");
        QVERIFY(m_manySqlite->put(record));
        QVERIFY(m_manyPg->put(record));
    }
    // The variables of the first pair are used again; from here on they hold the backlog of the
    // 400 rows.
    lite = m_manySqlite->pendingEmbeddings("m", 0, 1000);
    post = m_manyPg->pendingEmbeddings("m", 0, 1000);
    QVERIFY(lite && post);
    QCOMPARE(lite->size(), post->size());
    QByteArray repeated;
    for (qsizetype k = 0; k < lite->size(); ++k) {
        if (k % 10 == 9)
            continue; // no vector
        // The first case that fits wins, so their order shapes the data: another length, then a
        // spread vector, then a repeat, then a near copy. Roughly half of the 400 rows end up as
        // near copies.
        QByteArray v;
        if (k % 13 == 5)
            v = vectorblob::pack(randomVector(random, 4)); // another model's
        else if (k % 3 == 0)
            v = vectorblob::pack(randomVector(random, 48));
        else if (k % 11 == 1 && !repeated.isEmpty())
            v = repeated; // the same product as an earlier one
        else
            v = vectorblob::pack(nearVector(&random));
        // Remembers whatever such a row got, from any of the cases. k = 1 finds nothing to repeat
        // and takes a near copy; k = 12 is a multiple of 3 and takes a spread vector; k = 23 and k
        // = 34 then repeat that one exactly.
        if (k % 11 == 1)
            repeated = v;
        QVERIFY(m_manySqlite->storeVector((*lite)[k].id, "m", v));
        QVERIFY(m_manyPg->storeVector((*post)[k].id, "m", v));
    }
}

// Releases users before what they use: searches, then their stores, and the cluster last, so that
// the stores close while their server still runs. After a skipped or failed start some pointers
// are null, and resetting those does nothing.
void TestPostgres::cleanupTestCase()
{
    m_manyPgSearch.reset();
    m_manyPg.reset();
    m_manyEngine.reset();
    m_manySqlite.reset();
    m_pgSearch.reset();
    m_pg.reset();
    m_engine.reset();
    m_sqlite.reset();
    m_cluster.reset();
}

// Makes 40 pairs of random searches, structured and semantic, and then named ones for single rules
// where the two databases differ by nature.
void TestPostgres::bothBackendsAnswerAlike_data()
{
    QTest::addColumn<QString>("sql");
    QRandomGenerator random(61);
    const QStringList genders = {"", "Femenino", "Masculino"};
    // Each round uses one set of conditions twice, once as a plain filter and once under a
    // ranking, so a failure in one and not the other points to the ranking.
    for (int i = 0; i < 40; ++i) {
        const QString where = conditions(genders[int(random.bounded(3))], pick(random, skillPool, 2),
                                         pick(random, skillPool, 1), pick(random, languagePool, 1));
        const QString condition = where.isEmpty() ? QString() : " where" + where;
        // There is no ORDER BY here, and still the rows have to come in the same order from both.
        QTest::addRow("structured %d", i) << columns + "100.0 as score from curriculums" + condition;
        // The score maps a product from -1 to 1 onto 0 to 100: a product of 0.5 gives (0.5 + 1) *
        // 50 = 75.
        QTest::addRow("semantic %d", i)
            << columns + "GREATEST(0, LEAST(100, (dot_product(vector, JSON_ARRAY_PACK('" +
                   vectorText(randomVector(random, 6)) + "')) + 1) * 50)) AS score from curriculums" +
                   condition + " ORDER BY score DESC LIMIT 5";
    }
    // Ranked from memory first: ties in the product and in a clamped score come in
    // insertion order; conditions that few or no rows meet.
    const QString shared = "JSON_ARRAY_PACK('" + vectorText(sharedVector) + "')";
    // The probe is the vector that several rows share, so their products are equal to the last
    // bit.
    QTest::newRow("products tie")
        << columns + "GREATEST(0, LEAST(100, (dot_product(vector, " + shared +
               ") + 1) * 50)) AS score from curriculums ORDER BY score DESC LIMIT 5";
    // With the ceiling at 60, any product of 0.2 or more scores the same, (0.2 + 1) * 50 = 60.
    // Ranking by product would then give another order than ranking by score, and the score is
    // what counts.
    QTest::newRow("clamped scores tie")
        << columns + "GREATEST(0, LEAST(60, (dot_product(vector, " + shared +
               ") + 1) * 50)) AS score from curriculums ORDER BY score DESC LIMIT 5";
    // The condition leaves few candidates, so rows that rank high by vector alone but do not meet
    // it must not use up the five places.
    QTest::newRow("ranked, few meet the conditions")
        << columns + "GREATEST(0, LEAST(100, (dot_product(vector, " + shared +
               ") + 1) * 50)) AS score from curriculums where name like 'candidata 1%' or name = 'Rara' "
               "ORDER BY score DESC LIMIT 5";
    QTest::newRow("ranked, none meets the conditions")
        << columns + "dot_product(vector, " + shared +
               ") AS score from curriculums where name = 'Nadie' ORDER BY score DESC LIMIT 5";
    // Rows without a vector have a NULL product; going down they come after the one that may have
    // a score, and still fill the LIMIT.
    QTest::newRow("ranked, some that meet them have no vector")
        << "select email, dot_product(vector, " + shared +
               ") AS d from curriculums where vector is null or email = 'c1@example.com' ORDER BY d DESC "
               "LIMIT 5";
    // 70 is more than the 63 rows, so the listing has to go on past the ranked ones to those whose
    // product is NULL.
    QTest::newRow("ranked, more than have a vector")
        << "select email, dot_product(vector, " + shared +
               ") AS score from curriculums ORDER BY score DESC LIMIT 70";
    const QString probe = "JSON_ARRAY_PACK('" + vectorText(randomVector(random, 6)) + "')";
    // NULLs sort first going up and last going down, as SQLite sorts them.
    QTest::newRow("nulls descending")
        << "select email, dot_product(vector, " + probe + ") as d from curriculums order by d desc";
    // Also puts the vector column second, so the product is asked for with its arguments the other
    // way round.
    QTest::newRow("nulls ascending") << "select email, dot_product(" + probe +
                                            ", vector) as d from curriculums order by d";
    // PostgreSQL's own GREATEST and LEAST pass over NULL arguments; here a row without a vector
    // has to give NULL, not 0.
    QTest::newRow("greatest propagates null")
        << "select email, GREATEST(0, dot_product(vector, " + probe + ")) as g from curriculums";
    QTest::newRow("least propagates null") << "select name, LEAST(1, NULL, 2) as l from curriculums limit 3";
    // PostgreSQL sorts text by the collation in force, which may set case, spaces and accents in
    // another order than SQLite's default comparison of bytes.
    QTest::newRow("text order is bytewise")
        << "select name from curriculums order by summarizedText desc, name";
    // PostgreSQL's LIKE minds case and SQLite's does not, for ASCII letters. The pattern fits
    // Candidata 1, 10 to 16, 18 and 19: ten rows, as number 17 was replaced under another name.
    QTest::newRow("like ignores ASCII case")
        << "select email from curriculums where name like 'candidata 1%'";
    QTest::newRow("no match") << columns +
                                     "100.0 as score from curriculums where jsonCVData::gender = '\"Nadie\"'";
    // PostgreSQL folds unquoted names to lower case and calls an unnamed expression "?column?", so
    // the keys of the answer would differ from SQLite's if left to the server.
    QTest::newRow("names as written") << "select NAME, Email AS Correo, 1.5 * 2 from curriculums limit 2";
    QTest::newRow("count") << "select count(*) as n from curriculums where "
                              "JSON_ARRAY_CONTAINS_STRING(jsonCVData::techSkills,'C++')";
    // Skill conditions, answered on PostgreSQL as containment: only string elements of an
    // array count, exactly as written; a missing member is neither true nor false.
    const QString skilled = columns + "100.0 as score from curriculums where ";
    // One "Rara" row has the plain string "SQL" here, and another has it nested in an inner array
    // and as an object's key: neither is a string element of the array.
    QTest::newRow("skill not in an array")
        << skilled + "JSON_ARRAY_CONTAINS_STRING(jsonCVData::techSkills,'SQL')";
    // Of the "Rara" rows, one has an object with the key "SQL" and one an array with "SQL" twice;
    // the second has to be listed once.
    QTest::newRow("skill in an object or array")
        << skilled + "JSON_ARRAY_CONTAINS_STRING(jsonCVData::softSkills,'SQL')";
    // NOT of a missing member is no more true than the member itself, so the "Rara" row that has
    // no languages is not listed.
    QTest::newRow("skill not held") << skilled +
                                           "NOT JSON_ARRAY_CONTAINS_STRING(jsonCVData::languages,'Inglés')";
    // The second call is written in lower case: the function's name has to be known in either
    // case, and under OR as well as AND.
    QTest::newRow("one skill or another")
        << skilled + "JSON_ARRAY_CONTAINS_STRING(jsonCVData::techSkills,'Rust') OR "
                     "json_array_contains_string(jsonCVData::softSkills,'c++')";
    QTest::newRow("skill escaped in the data")
        << skilled + "JSON_ARRAY_CONTAINS_STRING(jsonCVData::techSkills,'Fotografía')";
    QTest::newRow("skill with quotes")
        << skilled + "JSON_ARRAY_CONTAINS_STRING(jsonCVData::techSkills,'\"quoted\"') "
                     "AND JSON_ARRAY_CONTAINS_STRING(jsonCVData::techSkills,'O''Neil')";
    // The spaces and the extra parentheses around the first argument must not hide the condition
    // from whatever recognizes it.
    QTest::newRow("skill with a backslash")
        << skilled + "JSON_ARRAY_CONTAINS_STRING( ( jsonCVData::techSkills ) , 'C:\\Dev')";
    // Here the condition is a value in the answer, so true, false and NULL each have to be written
    // alike by both.
    QTest::newRow("skill as a column")
        << "select email, JSON_ARRAY_CONTAINS_STRING(jsonCVData::softSkills,'SQL') as has from curriculums";
    // From here on the statements are malformed or reach outside the one table. The test does not
    // say what the answer is, only that both backends give the same one.
    QTest::newRow("bad pack")
        << "select dot_product(vector, JSON_ARRAY_PACK('[1,')) as score from curriculums";
    QTest::newRow("no such column") << "select nothing from curriculums";
    QTest::newRow("other table") << "select * from sqlite_master";
    QTest::newRow("two statements") << "select 1 from curriculums; select 2 from curriculums";
    QTest::newRow("a write") << "delete from curriculums";
}

// SQLite's answer is the measure: the test holds no expected rows of its own, so a row added to
// the data needs nothing but its SQL.
void TestPostgres::bothBackendsAnswerAlike()
{
    QFETCH(QString, sql);
    const auto lite = m_engine->runToJson(sql);
    // The time given is the one the search's limit counts from; now means that it has not waited
    // in a queue.
    const auto post = m_pgSearch->start(sql, SearchConnection::Clock::now());
    QCOMPARE(bool(post), bool(lite));
    if (!lite) {
        QCOMPARE(int(post.error().kind), int(lite.error().kind));
        // The wording is compared for refusals alone. For other kinds of error the kind has to be
        // the same and the message may differ.
        if (lite.error().kind == SearchError::Kind::refused)
            QCOMPARE(post.error().message, lite.error().message);
        return;
    }
    QVERIFY2(!post->stream, "a PostgreSQL answer is made whole");
    // Compared as text, so the order of the rows, the order and case of the keys and the way
    // numbers are written all have to agree.
    QCOMPARE(QString::fromUtf8(post->rows), QString::fromUtf8(*lite));
}

// Rankings over the 400 rows, where a fast first pass may keep too few candidates or the wrong
// ones.
void TestPostgres::manyRowsRankAlike_data()
{
    QTest::addColumn<QString>("sql");
    QRandomGenerator random(83);
    // The probe is the very vector the near copies were moved away from, so their products with it
    // differ by next to nothing.
    const QString near = "JSON_ARRAY_PACK('" + vectorText(nearVector(nullptr)) + "')";
    const QString spread = "JSON_ARRAY_PACK('" + vectorText(randomVector(random, 48)) + "')";
    // Lists the e-mail and the score alone: a wrong order then shows at once in the failure's
    // text.
    const auto top = [](const QString& score, int n) -> QString {
        return "select email, " + score + " AS score from curriculums ORDER BY score DESC LIMIT " +
               QString::number(n);
    };
    QTest::newRow("near ties, best 5") << top("dot_product(vector, " + near + ")", 5);
    // Far more rows are nearly tied than the 40 asked for, so the cut falls among them and not at
    // a clear gap.
    QTest::newRow("near ties, best 40") << top("dot_product(vector, " + near + ")", 40);
    QTest::newRow("near ties, scored")
        << columns + "GREATEST(0, LEAST(100, (dot_product(vector, " + near +
               ") + 1) * 50)) AS score from curriculums ORDER BY score DESC LIMIT 5";
    // The near copies are all far above a product of 0.2 and so clamp to 60; insertion order picks
    // the five.
    QTest::newRow("near ties, clamped")
        << top("GREATEST(0, LEAST(60, (dot_product(vector, " + near + ") + 1) * 50))", 5);
    // A random probe, for which the products lie well apart: the ordinary case beside the near
    // ties.
    QTest::newRow("spread, best 5") << top("dot_product(vector, " + spread + ")", 5);
    QTest::newRow("spread, best 1") << top("dot_product(vector, " + spread + ")", 1);
    QTest::newRow("spread, scored")
        << columns + "GREATEST(0, LEAST(100, (dot_product(vector, " + spread +
               ") + 1) * 50)) AS score from curriculums ORDER BY score DESC LIMIT 5";
}

// Stricter than bothBackendsAnswerAlike: here both have to answer, and an error they share is a
// failure.
void TestPostgres::manyRowsRankAlike()
{
    QFETCH(QString, sql);
    const auto lite = m_manyEngine->runToJson(sql);
    QVERIFY2(lite, qPrintable(lite ? QString() : lite.error().message));
    const auto post = m_manyPgSearch->start(sql, SearchConnection::Clock::now());
    QVERIFY2(post, qPrintable(post ? QString() : post.error().message));
    QVERIFY2(!post->stream, "a PostgreSQL answer is made whole");
    QCOMPARE(QString::fromUtf8(post->rows), QString::fromUtf8(*lite));
}

void TestPostgres::searchRoleSandbox_data()
{
    QTest::addColumn<QString>("sql");
    // Would build a string of 500 MB for each row.
    QTest::newRow("memory bomb") << "select repeat('x', 500000000) from curriculums";
    QTest::newRow("sleep") << "select pg_sleep(10) from curriculums";
    // The function form of SET ROLE: a plain SELECT that would change who the session runs as.
    QTest::newRow("set_config") << "select set_config('role', 'postgres', false) from curriculums";
    QTest::newRow("large object") << "select lo_from_bytea(0, 'x') from curriculums";
    QTest::newRow("notify") << "select pg_notify('a', 'b') from curriculums";
    // Runs SQL handed to it as a string, which does not show in the structure of the outer
    // statement.
    QTest::newRow("query_to_xml") << "select query_to_xml('select 1', true, true, '') from curriculums";
    QTest::newRow("catalogue") << "select * from pg_stat_activity";
    QTest::newRow("base table") << "select * from quenda_records.curriculums";
    // Has no condition to end on, so it would run until something stopped it.
    QTest::newRow("recursive")
        << "with recursive r(n) as (select 1 union all select n + 1 from r) select n from r";
}

// Looks at two layers apart: the search's own gate, and the rights of the database role should a
// statement get past it.
void TestPostgres::searchRoleSandbox()
{
    QFETCH(QString, sql);
    const auto post = m_pgSearch->start(sql, SearchConnection::Clock::now());
    QVERIFY(!post);
    // Running out of time is not accepted here: the sleep and the recursion have to be turned
    // away, not merely cut short.
    QVERIFY2(post.error().kind == SearchError::Kind::refused ||
                 post.error().kind == SearchError::Kind::invalid,
             qPrintable(post.error().message));

    // Past the gate, the role itself may read nothing but its view, in a read-only
    // transaction, under the time limit.
    QString out;
    const QString role = QString::fromUtf8(m_pg->searchRole());
    // Runs as the cluster's own user, who then takes the search role for the rest of the
    // statement; it gives true when the statement succeeds.
    const auto as = [&](const QString& statement) {
        return m_cluster->psql("differential", "SET ROLE " + role + "; " + statement, &out);
    };
    // Has to succeed, or the refusals that follow would prove nothing: a wrong role name would
    // make those fail too.
    QVERIFY(as("SELECT count(*) FROM quenda_search.curriculums"));
    QVERIFY(!as("SELECT count(*) FROM quenda_records.curriculums"));
    QVERIFY(!as("SELECT pg_notify('a', 'b')"));
    QVERIFY(!as("SELECT lo_from_bytea(0, 'x')"));
    QVERIFY(!as("SELECT count(*) FROM pg_stat_activity"));
}

void TestPostgres::storageKeepsInsertionOrderAndReplacements()
{
    QStringList lite;
    QStringList post;
    auto a = m_sqlite->startListing();
    auto b = m_pg->startListing();
    QVERIFY(a && b);
    // The callback gathers the rows, so the body is empty. Pieces of 7 make the listing go on from
    // where it stopped many times over the 63 rows.
    while ((*a)->next([&](const ListedRow& row) { lite << QString::fromUtf8(row.email); }, 7)) {
    }
    while ((*b)->next([&](const ListedRow& row) { post << QString::fromUtf8(row.email); }, 7)) {
    }
    // next() also ends the loop on an error, which would otherwise pass for the end of the list.
    QVERIFY((*b)->error().isEmpty());
    QCOMPARE(post, lite);
    QCOMPARE(post.last(), QString("c17@example.com"));

    DBRecord record = makeRecord("Con PDF", "P", "pdf@example.com", "S", "{}");
    // The length is given because the bytes hold a NUL, where a plain C string would end: 8
    // characters and 3 more bytes make 11.
    record.file = QByteArray("%PDF-1.4\0\x01\xff", 11);
    QVERIFY(m_pg->put(record));
    const auto pdf = m_pg->file("pdf@example.com");
    // Three levels: the call went through, the résumé exists, it has a PDF. The two cases below
    // stop at the third and at the second.
    QVERIFY(pdf && *pdf && **pdf);
    QCOMPARE(***pdf, *record.file);
    const auto none = m_pg->file("c1@example.com");
    QVERIFY(none && *none && !**none);
    const auto nobody = m_pg->file("nobody@example.com");
    QVERIFY(nobody && !*nobody);
    QCOMPARE(m_pg->remove("pdf@example.com").value(), true);
    // Removing what is no longer there is no error; it answers false.
    QCOMPARE(m_pg->remove("pdf@example.com").value(), false);

    // CV data that PostgreSQL cannot read as JSON is stored all the same, and a skill
    // search passes over it.
    record.email = "nul@example.com";
    record.jsonCVData = R"({"techSkills":["C\u0000"]})";
    QVERIFY(m_pg->put(record));
    const auto searched = m_pgSearch->start(
        columns +
            "100.0 as score from curriculums where JSON_ARRAY_CONTAINS_STRING(jsonCVData::techSkills,'SQL')",
        SearchConnection::Clock::now());
    QVERIFY2(searched, qPrintable(searched ? QString() : searched.error().message));
    // Both extra rows went to PostgreSQL alone, so they are taken out to leave the pair alike.
    QCOMPARE(m_pg->remove("nul@example.com").value(), true);
}

void TestPostgres::schemaIsMarkedAsOurs()
{
    // Opened again (another instance, a restart): the vectors come back by COPY.
    auto again = PgRecordStore::open(m_cluster->address("differential").toUtf8());
    QVERIFY2(again, qPrintable(again ? QString() : again.error()));
    QCOMPARE((*again)->vectors().size(), m_pg->vectors().size());
    // Keeps the comparison above from passing with nothing loaded on either side; 51 of the rows
    // were given a vector.
    QVERIFY(m_pg->vectors().size() > 30);

    // A schema of the same name that is not ours is left alone.
    const QString foreign = m_cluster->address("foreign");
    QVERIFY(
        m_cluster->psql("foreign", "CREATE SCHEMA quenda_records; CREATE TABLE quenda_records.t (x int)"));
    auto refused = PgRecordStore::open(foreign.toUtf8());
    QVERIFY(!refused);
    QVERIFY2(refused.error().contains("did not make"), qPrintable(refused.error()));
    // Now there is a table of the right name and shape, but with another application id: the id
    // decides, not the table's presence.
    QVERIFY(m_cluster->psql("foreign", "DROP TABLE quenda_records.t; CREATE TABLE quenda_records.meta "
                                       "(application_id integer, schema_version integer); "
                                       "INSERT INTO quenda_records.meta VALUES (1, 1)"));
    QVERIFY(!PgRecordStore::open(foreign.toUtf8()));

    // Ours, but made by a newer quenda-records: refused, and left as it is.
    const QString newer = m_cluster->address("newer");
    QVERIFY(m_cluster->psql("newer", QString("CREATE SCHEMA quenda_records; CREATE TABLE quenda_records.meta "
                                             "(application_id integer, schema_version integer); "
                                             "INSERT INTO quenda_records.meta VALUES (%1, %2)")
                                         .arg(PgRecordStore::applicationId)
                                         .arg(PgRecordStore::schemaVersion + 1)));
    auto tooNew = PgRecordStore::open(newer.toUtf8());
    QVERIFY(!tooNew);
    QVERIFY2(tooNew.error().contains("newer"), qPrintable(tooNew.error()));
    QString tables;
    // The one table is the meta made above; a second would mean that opening had begun to build
    // the schema before it refused.
    QVERIFY(m_cluster->psql("newer", "SELECT count(*) FROM pg_tables WHERE schemaname = 'quenda_records'",
                            &tables));
    QCOMPARE(tables.trimmed(), QString("1"));
}

void TestPostgres::olderSchemaIsUpgraded()
{
    // A database as the version before this one left it: its steps, its mark, a résumé
    // with a vector and a PDF.
    const QString address = m_cluster->address("upgrade");
    // Taken from the current version, so this test moves on to the next upgrade by itself when a
    // migration is added.
    const int older = PgRecordStore::schemaVersion - 1;
    QString made;
    // Step v leads from version v to v + 1, so to stand at version 3, say, steps 0, 1 and 2 are
    // run.
    for (int v = 0; v < older; ++v)
        made += QString::fromUtf8(pgschema::migrations[v]);
    made += QString("INSERT INTO quenda_records.meta VALUES (%1, %2);")
                .arg(PgRecordStore::applicationId)
                .arg(older);
    // The vector and the file take their id by SELECT from the one résumé just inserted, so the
    // test need not know which id it was given.
    made += "INSERT INTO quenda_records.curriculums (email, name, profession, jsoncvdata, summarizedtext, "
            "invitationmail, createdat, updatedat) VALUES ('old@example.com', 'Antigua', 'P', "
            "'{\"techSkills\":[\"Qt\",\"SQL\"],\"languages\":[\"Español\"]}', 'S', 'M', "
            "'2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z');"
            "INSERT INTO quenda_records.vectors SELECT id, 'm', decode('0000803f00000000', 'hex') "
            "FROM quenda_records.curriculums;"
            "INSERT INTO quenda_records.files SELECT id, decode('255044462d312e34', 'hex') "
            "FROM quenda_records.curriculums;";
    QVERIFY(m_cluster->psql("upgrade", made));

    // Upgraded on start, the résumé, its vector and its PDF kept.
    auto store = PgRecordStore::open(address.toUtf8());
    QVERIFY2(store, qPrintable(store ? QString() : store.error()));
    QString version;
    QVERIFY(m_cluster->psql("upgrade", "SELECT schema_version FROM quenda_records.meta", &version));
    QCOMPARE(version.trimmed().toInt(), PgRecordStore::schemaVersion);
    QCOMPARE((*store)->vectors().size(), std::size_t(1));
    const auto pdf = (*store)->file("old@example.com");
    QVERIFY(pdf && *pdf && **pdf);
    QCOMPARE(***pdf, QByteArray("%PDF-1.4"));
    auto search = PgSearch::open(**store, SearchLimits{});
    QVERIFY(search);
    // One search by skill and one by vector, since the upgraded data has to serve both ways of
    // finding the résumé.
    for (const QString& sql : QStringList{
             columns + "100.0 as score from curriculums where "
                       "JSON_ARRAY_CONTAINS_STRING(jsonCVData::techSkills,'Qt')",
             columns +
                 "GREATEST(0, LEAST(100, (dot_product(vector, JSON_ARRAY_PACK('[1,0]')) + 1) * 50)) AS score "
                 "from curriculums ORDER BY score DESC LIMIT 5"}) {
        const auto found = (*search)->start(sql, SearchConnection::Clock::now());
        QVERIFY2(found, qPrintable(found ? QString() : found.error().message));
        const QJsonArray rows = QJsonDocument::fromJson(found->rows).array();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0]["email"].toString(), QString("old@example.com"));
    }
    // And opened again, it is left as it is.
    store->reset();
    auto again = PgRecordStore::open(address.toUtf8());
    QVERIFY2(again, qPrintable(again ? QString() : again.error()));
    QCOMPARE((*again)->vectors().size(), std::size_t(1));
}

// Writes go through one instance and are looked for in the other, so what is seen there has come
// by way of the database.
void TestPostgres::twoInstancesStayInStep()
{
    const QByteArray address = m_cluster->address("shared").toUtf8();
    auto one = PgRecordStore::open(address);
    auto two = PgRecordStore::open(address);
    QVERIFY(one && two);
    // Opened on the instance that does not write.
    auto search = PgSearch::open(**two, SearchLimits{});
    QVERIFY(search);
    DBRecord record = makeRecord("Ana", "P", "ana@example.com", "S", "{}");
    // The count of résumés still without a vector, served from memory between changes,
    // follows the writes of both.
    QCOMPARE((*one)->pendingEmbeddingCount("m").value(), 0);
    QCOMPARE((*two)->pendingEmbeddingCount("m").value(), 0);
    QVERIFY((*one)->put(record));
    QCOMPARE((*one)->pendingEmbeddingCount("m").value(), 1);
    // The writer knows of its change at once; the other hears of it a little later, so its count
    // is polled for up to a second.
    QTRY_COMPARE_WITH_TIMEOUT((*two)->pendingEmbeddingCount("m").value(), 1, 1000);
    const auto pending = (*one)->pendingEmbeddings("m", 0, 10);
    QVERIFY(pending && pending->size() == 1);
    const std::vector<float> v = {0.6f, 0.8f};
    // value() tells whether the vector was stored, beyond the call having gone through.
    QVERIFY((*one)->storeVector(pending->first().id, "m", vectorblob::pack(v)).value());

    // A vector stored by one instance ranks on the other within a second.
    QTRY_COMPARE_WITH_TIMEOUT((*two)->vectors().size(), std::size_t(1), 1000);
    QCOMPARE((*one)->pendingEmbeddingCount("m").value(), 0);
    QTRY_COMPARE_WITH_TIMEOUT((*two)->pendingEmbeddingCount("m").value(), 0, 1000);
    const QString semantic =
        columns + "GREATEST(0, LEAST(100, (dot_product(vector, JSON_ARRAY_PACK('[0.6,0.8]')) + 1) * 50)) "
                  "AS score from curriculums ORDER BY score DESC LIMIT 5";
    auto found = (*search)->start(semantic, SearchConnection::Clock::now());
    QVERIFY(found);
    const QJsonArray rows = QJsonDocument::fromJson(found->rows).array();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0]["email"].toString(), QString("ana@example.com"));

    // After a lost connection the other instance reads the vectors again.
    const int loads = (*two)->vectorLoads();
    // Picks the listening session by its last statement, as pg_stat_activity keeps showing that
    // while a session is idle. If the store's own statements change, these patterns have to
    // follow.
    QVERIFY(m_cluster->psql("shared", "SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                      "WHERE datname = 'shared' AND (query LIKE 'LISTEN%' OR "
                                      "query LIKE 'SELECT vector FROM quenda_records.vectors%')"));
    QTRY_VERIFY_WITH_TIMEOUT((*two)->vectorLoads() > loads, 5000);

    // A deleted résumé vanishes from both.
    QCOMPARE((*one)->remove("ana@example.com").value(), true);
    // The résumé was removed on the other instance; its vector has to leave this one's memory too,
    // or it would still be ranked.
    QTRY_COMPARE_WITH_TIMEOUT((*two)->vectors().size(), std::size_t(0), 1000);
    found = (*search)->start(semantic, SearchConnection::Clock::now());
    QVERIFY(found);
    QCOMPARE(found->rows, QByteArray("[]"));
}

// Uses a server of its own, as it ends by stopping it and the shared one is still needed by the
// test that follows.
void TestPostgres::serverLostAndBack()
{
    PgCluster other;
    QVERIFY2(other.failure().isEmpty(), qPrintable(other.failure()));
    auto store = PgRecordStore::open(other.address("lost").toUtf8());
    QVERIFY(store);
    auto search = PgSearch::open(**store, SearchLimits{});
    QVERIFY(search);
    DBRecord record = makeRecord("Ana", "P", "ana@example.com", "S", "{}");
    QVERIFY((*store)->put(record));
    const QString all = "select email from curriculums";
    // Makes sure the search has a session open, so that there is one to lose below.
    QVERIFY((*search)->start(all, SearchConnection::Clock::now()));

    // Sessions ended by the server (a restart, a failover): the next calls open new ones.
    QVERIFY(other.psql("postgres", "SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                   "WHERE datname = 'lost' AND pid <> pg_backend_pid()"));
    // pg_terminate_backend only sends a signal; the wait gives the sessions time to end.
    QTest::qWait(100);
    QVERIFY((*store)->file("ana@example.com"));
    QVERIFY((*search)->start(all, SearchConnection::Clock::now()));

    // No server at all: the calls say so, to be answered 503 and tried again.
    other.stop();
    const auto put = (*store)->put(record);
    QVERIFY(!put);
    // The message has to begin with this text: that is how the storage side, which gives errors as
    // strings, tells a lost server from other failures.
    QVERIFY2(put.error().startsWith(unreachableDatabase()), qPrintable(put.error()));
    const auto searched = (*search)->start(all, SearchConnection::Clock::now());
    QVERIFY(!searched);
    // The search says the same by a kind of its own, apart from refused or timeLimit.
    QCOMPARE(int(searched.error().kind), int(SearchError::Kind::unavailable));
}

// Two instances share the work of making vectors: asking for pending résumés also claims them for
// the one that asks.
void TestPostgres::embeddingBacklogIsShared()
{
    const QByteArray address = m_cluster->address("backlog").toUtf8();
    auto one = PgRecordStore::open(address);
    auto two = PgRecordStore::open(address);
    QVERIFY(one && two);
    for (int i = 0; i < 10; ++i) {
        DBRecord record = makeRecord("N", "P", QString("b%1@example.com").arg(i), "S", "{}");
        QVERIFY((*one)->put(record));
    }
    // Gathers ids in a set, so that the checks below do not depend on the order of the rows.
    // value() throws if the call failed.
    const auto ids = [](const tl::expected<QList<PendingEmbedding>, QString>& rows) {
        QSet<qint64> out;
        for (const PendingEmbedding& row : rows.value())
            out.insert(row.id);
        return out;
    };
    // Each résumé goes to one instance; the one that has it gets it again.
    const QSet<qint64> first = ids((*one)->pendingEmbeddings("m", 0, 4));
    // Asks for up to 100 and gets 6 of the 10, as the other instance holds 4.
    const QSet<qint64> second = ids((*two)->pendingEmbeddings("m", 0, 100));
    QCOMPARE(first.size(), 4);
    QCOMPARE(second.size(), 6);
    QVERIFY(!first.intersects(second));
    // Asking for more does not widen the claim: the rest is held by the other instance, so the
    // same 4 come back.
    QCOMPARE(ids((*one)->pendingEmbeddings("m", 0, 100)), first);
    // Another model's backlog is not held back by these claims.
    QCOMPARE(ids((*two)->pendingEmbeddings("other", 0, 100)).size(), 10);
}

// Runs the tests under a QCoreApplication, with no display needed. The .moc is included below
// because the class with Q_OBJECT is declared in this source and not in a header.
QTEST_GUILESS_MAIN(TestPostgres)
#include "tst_postgres.moc"
