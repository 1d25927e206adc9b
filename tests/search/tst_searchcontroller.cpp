// The search action against the real quenda-records program, with résumés stored
// through the records client and a fake Ollama server making the vectors of both the
// service and the searches.
#include "consolecapture.h"
#include "fakeollamaserver.h"
#include "records/dbrecordrepresentation.h"
#include "records_client/apirequest.h"
#include "refusingurl.h"
#include "search/searchcontroller.h"
#include "search/searchquery.h"
#include "servicetesting.h"
#include "settings/store/appsettings.h"
#include "storage/embeddingtext.h"

#include <algorithm>
#include <cmath>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using servicetesting::ServiceProcess;

namespace {

// The service embeds with one model name, the searches with another, so that replies
// queued for the searches never reach the service's worker. The fake answers both
// with the same bag-of-words vectors.
const QString serviceModel = "service-embedding";
const QString queryModel = "query-embedding";
// Length of the vectors the fake makes, the expected scores use and the probe in initTestCase
// spells out. A dot product needs both sides to be equally long, so all three take it from here.
constexpr int dimensions = 256;

// One résumé as the test sends it to the service, which may store it differently: eva's gender
// goes in as "masculino" and is kept as Femenino.
struct Stored
{
    QString email;
    QString gender;
    QStringList tech;
    QStringList soft;
    QStringList languages;
    QString profession;
    QString summary;
};

// Order and content both matter. The rows are inserted in this order, which the unfiltered search
// is expected to return, and tests pick stored[0] (ana), stored[5] (jorge) and stored[6] (sofia)
// by index. A new row belongs at the end, and changes the expected lists of the conditions it
// meets.
const QList<Stored> stored = {
    {"ana@x.com",
     "Femenino",
     {"Fotografía", "Photoshop"},
     {"Trabajo en equipo"},
     {"Español", "Inglés"},
     "Fotógrafa",
     "Fotógrafa de moda con estudio propio y retoque digital."},
    {"luis@x.com",
     "Masculino",
     {"Qt", "C++"},
     {"Liderazgo"},
     {"Español"},
     "Ingeniero de software",
     "Desarrollo de aplicaciones de escritorio multiplataforma."},
    {"maria@x.com",
     "Femenino",
     {"O'Reilly Media"},
     {"Comunicación"},
     {"Inglés"},
     "Editora",
     "Edición de libros técnicos en inglés."},
    {"pedro@x.com",
     "Masculino",
     {"Kubernetes", "Qt"},
     {},
     {"Inglés", "Alemán"},
     "DevOps",
     "Infraestructura en la nube y despliegue continuo."},
    {"eva@x.com",
     "masculino",
     {"Figma"},
     {"Trabajo en equipo"},
     {"Español"},
     "Diseñadora",
     "Diseño de interfaces para aplicaciones móviles."},
    {"jorge@x.com",
     "Masculino",
     {"Qt"},
     {"Liderazgo"},
     {"Inglés"},
     "Ingeniero de sistemas",
     "Sistemas embebidos y aplicaciones de escritorio."},
    {"sofia@x.com",
     "Femenino",
     {"Python"},
     {"Comunicación"},
     {"Inglés"},
     "Científica de datos",
     "Modelos estadísticos y aprendizaje automático."},
};

// Soft skills come before technical ones here, the reverse of Stored. Both are string lists, so a
// swap would compile and only show up as wrong matches.
JSONCVData cvOf(const Stored& s)
{
    return JSONCVData{s.gender, s.soft, s.tech, s.languages};
}

// What the service embeds for a résumé, as it stores it.
QString embeddedTextOf(const Stored& s)
{
    return embeddingText(s.profession, s.summary, cvOf(s).description());
}

// Works out separately the score the service should give: the dot product of the two vectors,
// moved from -1..1 to 0..100. A dot of 0 gives 50, 0.5 gives 75 and 1 gives 100. The clamp catches
// sums that rounding pushes just past either end.
float expectedScore(const QString& query, const Stored& s)
{
    const QList<double> a = FakeOllamaServer::deterministicEmbedding(query, dimensions);
    const QList<double> b = FakeOllamaServer::deterministicEmbedding(embeddedTextOf(s), dimensions);
    double dot = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        dot += a[i] * b[i];
    return float(std::clamp((dot + 1) * 50, 0.0, 100.0));
}

// A null reply gives an empty list, just as a reply without rows does, so callers that must tell
// them apart check the pointer first.
QStringList emailsOf(const std::shared_ptr<IdentifiableSearchResponse>& reply)
{
    QStringList out;
    if (reply)
        for (const auto& row : reply->result)
            out.append(row->email);
    return out;
}

SearchCriteria criteria(Gender gender, QStringList tech = {}, QStringList soft = {},
                        QStringList languages = {}, QString freeText = {})
{
    return SearchCriteria{gender, std::move(tech), std::move(soft), std::move(languages),
                          std::move(freeText)};
}

// Fills the controller through its setters, one field at a time. No search starts until search()
// is called.
void setCriteria(SearchController& search, const SearchCriteria& c)
{
    search.setGenderRequired(c.genderRequired);
    search.setTechSkillsRequiredTokens(c.techSkillsRequiredTokens);
    search.setSoftSkillsRequiredTokens(c.softSkillsRequiredTokens);
    search.setLanguagesRequiredTokens(c.languagesRequiredTokens);
    search.setFreeTextSearchString(c.freeTextSearchString);
}

// The searches the service has logged, once its log has been still for a moment: a
// line comes a little after its reply.
int searchesLogged(ServiceProcess& service)
{
    // No real count is -1, so the first poll never passes for a repeat.
    int count = -1;
    // Ends after four polls in a row that repeat the count before them, so it takes at least five
    // polls, about 250 ms. Counts of 3, 3, 4, 4, 4, 4, 4 give still = 0, 1, 0, 1, 2, 3, 4 and the
    // result 4.
    for (int still = 0; still < 4;) {
        QTest::qWait(50);
        const QStringList lines = service.outputLines();
        const int now = int(std::count_if(lines.begin(), lines.end(), [](const QString& l) {
            return l.startsWith("POST /curriculums/search ");
        }));
        still = now == count ? still + 1 : 0;
        count = now;
    }
    return count;
}

} // namespace

// Lets criteria travel in a QTest data column. The macro specialises a Qt template, so it has to
// stand outside the anonymous namespace.
Q_DECLARE_METATYPE(SearchCriteria)

class TestSearchController : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Members are destroyed in reverse order, so the declarations are ordered by need: the records
    // client goes before the network manager it points to, and the service's process object before
    // the fake server it calls and the directory holding its database.
    FakeOllamaServer m_ollama;
    std::unique_ptr<ServiceProcess> m_service;
    QNetworkAccessManager m_network;
    // Passed to the controllers for their embedding requests, while the records client sends its
    // own through m_network.
    QNetworkAccessManager m_embeddingNetwork;
    std::unique_ptr<APIRequest> m_api;

    // Searches and waits for the reply to land.
    std::shared_ptr<IdentifiableSearchResponse> searchAndWait(SearchController& search)
    {
        // The spy is created before the search so that no signal can be missed. A failed search
        // emits none, so a failure here costs the full 15 seconds and gives null.
        QSignalSpy landed(&search, &SearchController::resultsChanged);
        search.search();
        if (!landed.wait(15000))
            return nullptr;
        return search.results();
    }

    // The rows a query gives, sent straight through the records client.
    qsizetype rowCount(const QString& sql)
    {
        // Empty until the callback has run, which keeps "no answer yet" apart from an answer of 0
        // rows. A failed reply and a timeout both give -1, a value no real count has.
        std::optional<qsizetype> rows;
        m_api->searchResumes(sql, [&rows](auto reply) { rows = reply ? (*reply)->result.size() : -1; });
        if (!QTest::qWaitFor([&] { return rows.has_value(); }, 15000))
            return -1;
        return *rows;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Set before the service can ask for anything, so that stored and query vectors are
        // equally long.
        m_ollama.setEmbeddingDimensions(dimensions);
        // The fake must be listening before the service starts, because its base URL is one of the
        // service's arguments.
        QVERIFY(m_ollama.listen());
        m_service = std::make_unique<ServiceProcess>(m_dir.filePath("records.sqlite3"));
        QVERIFY(m_service->start({"--ollama-url", m_ollama.baseUrl(), "--embedding-model", serviceModel}));
        m_api = std::make_unique<APIRequest>(&m_network, m_service->baseUrl());
        m_api->setAccessToken(servicetesting::serviceToken);

        // Each insert is awaited before the next is sent, which fixes the order of the rows in the
        // service.
        for (const Stored& s : stored) {
            const DBRecordPtr record = DBRecordRepresentation::create(
                {"Candidata " + s.email.section('@', 0, 0), s.profession, s.email, cvOf(s), s.summary,
                 "Estimada candidata: le invitamos a una entrevista.", std::nullopt});
            // Turns true only when the insert succeeds, so a refused résumé shows up as a timeout
            // on the wait below.
            bool done = false;
            m_api->insertResume(*record,
                                [&done](tl::expected<DBRecord, APIError> r) { done = r.has_value(); });
            QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
        }
        // The settings are shared by the whole process, and the controllers take the server and
        // model for their embeddings from them. A test that changes either affects those after it
        // until it is put back.
        AppSettings::shared().setOllamaURL(m_ollama.baseUrl());
        AppSettings::shared().setSelectedEmbeddingModel(queryModel);
        // Until the service has a vector for every résumé: rows without one have no score.
        const QString everyVector =
            "select name,profession,email,summarizedText,invitationMail,jsonCVData,dot_product(vector, "
            "JSON_ARRAY_PACK('[" +
            QString("0.0,").repeated(dimensions - 1) + "1.0]')) as score from curriculums";
        // The probe vector is 255 zeros and a final 1, 256 numbers in all, as long as the stored
        // vectors. The query is repeated until all seven rows come back; a failed one counts as -1
        // and is simply tried again.
        QVERIFY(QTest::qWaitFor([&] { return rowCount(everyVector) == stored.size(); }, 30000));
    }

    // Qt Test runs this before each data row as well as each test, so the refusing address used by
    // one row of embeddingFailureKeepsTheRows does not reach the next.
    void init() { AppSettings::shared().setOllamaURL(m_ollama.baseUrl()); }

    void structuredSearch_data()
    {
        QTest::addColumn<SearchCriteria>("criteria");
        QTest::addColumn<QStringList>("emails");

        QTest::newRow("nothing asked: all, in the service's order")
            << criteria(Gender::any) << QStringList{"ana@x.com", "luis@x.com",  "maria@x.com", "pedro@x.com",
                                                    "eva@x.com", "jorge@x.com", "sofia@x.com"};
        // A lower-case masculino was stored as Femenino.
        QTest::newRow("men") << criteria(Gender::male)
                             << QStringList{"luis@x.com", "pedro@x.com", "jorge@x.com"};
        // eva is stored as Femenino too but speaks only Español, so she is left out by the
        // language and not by the gender.
        QTest::newRow("women speaking English") << criteria(Gender::female, {}, {}, {"Inglés"})
                                                << QStringList{"ana@x.com", "maria@x.com", "sofia@x.com"};
        // luis lacks Inglés and pedro has no soft skills, so each misses exactly one condition;
        // only jorge meets all four.
        QTest::newRow("every condition must hold")
            << criteria(Gender::male, {"Qt"}, {"Liderazgo"}, {"Inglés"}) << QStringList{"jorge@x.com"};
        QTest::newRow("a token with a quote finds its stored value")
            << criteria(Gender::any, {"O'Reilly Media"}) << QStringList{"maria@x.com"};
        // Three résumés have "Qt" and none has "qt", so a comparison that ignored case would
        // return three rows here.
        QTest::newRow("tokens match exactly") << criteria(Gender::any, {"qt"}) << QStringList{};
        // If the quote ended the literal, OR 1=1 would let all seven rows through. An empty list
        // shows the token was compared as text.
        QTest::newRow("a quote cannot break out of its literal")
            << criteria(Gender::any, {"x') OR 1=1 --"}) << QStringList{};
    }

    void structuredSearch()
    {
        QFETCH(SearchCriteria, criteria);
        QFETCH(QStringList, emails);

        SearchController search(m_api.get(), &m_embeddingNetwork);
        setCriteria(search, criteria);
        const auto reply = searchAndWait(search);
        // Checked before the e-mails, because some rows expect an empty list and a missing reply
        // would look the same.
        QVERIFY(reply);
        QCOMPARE(emailsOf(reply), emails);
        for (const auto& row : reply->result) {
            // Without free text nothing is ranked, and each row carries the full score.
            QCOMPARE(row->score, 100.0f);
            QVERIFY(!row->file);
        }
    }

    // An empty `best` means the row makes no claim about who comes first; the other checks of
    // semanticSearch still apply.
    void semanticSearch_data()
    {
        QTest::addColumn<SearchCriteria>("criteria");
        QTest::addColumn<QString>("best");

        // A query equal to the text embedded for a résumé gets the very same vector, so that
        // résumé should come first whenever the conditions let it through.
        const QString ana = embeddedTextOf(stored[0]);
        const QString jorge = embeddedTextOf(stored[5]);
        QTest::newRow("the best five of all") << criteria(Gender::any, {}, {}, {}, ana) << "ana@x.com";
        QTest::newRow("a description")
            << criteria(Gender::any, {}, {}, {}, "aplicaciones de escritorio con Qt") << QString();
        // Only pedro and jorge qualify, so this reply has two rows, fewer than the limit of five,
        // and ana is absent although the query is her own text.
        QTest::newRow("narrowed to men speaking English")
            << criteria(Gender::male, {}, {}, {"Inglés"}, ana) << QString();
        // The text is ana's but only jorge meets the conditions: they decide who is ranked,
        // however well another résumé would score.
        QTest::newRow("narrowed to one")
            << criteria(Gender::any, {"Qt"}, {"Liderazgo"}, {"Inglés"}, ana) << "jorge@x.com";
        QTest::newRow("its own text ranks a résumé first")
            << criteria(Gender::male, {}, {}, {}, jorge) << "jorge@x.com";
        // Three spaces are not an empty string, so this must take the semantic path and send them
        // untrimmed.
        QTest::newRow("spaces alone are embedded too")
            << criteria(Gender::any, {}, {}, {}, "   ") << QString();
    }

    void semanticSearch()
    {
        QFETCH(SearchCriteria, criteria);
        QFETCH(QString, best);

        SearchController search(m_api.get(), &m_embeddingNetwork);
        setCriteria(search, criteria);
        const auto reply = searchAndWait(search);
        QVERIFY(reply);
        // This ending belongs to the ranked query, so it shows that the free text was used and the
        // search did not fall back to the structured one.
        QVERIFY(reply->sql.endsWith(" ORDER BY score DESC LIMIT 5"));

        // The résumés the structured conditions let through, scored as the service scores.
        SearchController filter(m_api.get(), &m_embeddingNetwork);
        // The same conditions without the text give the structured search, which has no limit of
        // five and so names everyone who could have been ranked.
        setCriteria(filter, criteria);
        filter.setFreeTextSearchString({});
        const QStringList allowed = emailsOf(searchAndWait(filter));
        // Seven allowed résumés give five rows, two give two and one gives one.
        QCOMPARE(reply->result.size(), std::min<qsizetype>(5, allowed.size()));
        QHash<QString, float> expected;
        for (const Stored& s : stored)
            expected[s.email] = expectedScore(criteria.freeTextSearchString, s);

        // Above the highest possible score, so the first row always passes the descending check.
        float previous = 101;
        for (const auto& row : reply->result) {
            QVERIFY2(allowed.contains(row->email), qPrintable(row->email));
            // The service and the test each compute the score with their own rounding, so they are
            // compared within a hundredth of a point.
            QVERIFY(std::fabs(row->score - expected[row->email]) < 0.01f);
            QVERIFY(row->score <= previous);
            previous = row->score;
        }
        // Those left out score no better than the last one shown.
        for (const QString& email : allowed)
            if (!emailsOf(reply).contains(email))
                QVERIFY(expected[email] <= previous + 0.01f);
        if (!best.isEmpty())
            QCOMPARE(reply->result.first()->email, best);

        // The query's text is the one in the field, sent to the configured model.
        const QList<QJsonObject> asked = m_ollama.requestBodies("/api/embed");
        // The last request is this search's own: the filter search has no text to embed, and the
        // service finished its vectors in initTestCase.
        QCOMPARE(asked.last().value("model").toString(), queryModel);
        QCOMPARE(asked.last().value("input").toString(), criteria.freeTextSearchString);
    }

    // An empty serverURL leaves the fake server in place and an empty reply queues nothing, so
    // each row sets up just the one failure it names.
    void embeddingFailureKeepsTheRows_data()
    {
        QTest::addColumn<QString>("serverURL");
        QTest::addColumn<std::optional<QString>>("model");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("line");

        // Kept as an optional because QTest requires the streamed type to match the column's
        // exactly; a plain QString would be refused.
        const std::optional<QString> model = queryModel;
        QTest::newRow("server unreachable") << refusingURL() << model << QByteArray() << "Error de red: ";
        QTest::newRow("no embedding model chosen") << QString() << std::optional<QString>() << QByteArray()
                                                   << "Modelo LLM no configurado en Preferencias";
        // "500" is a marker that the test turns into an error reply with that status, not a body
        // to send.
        QTest::newRow("status 500") << QString() << model << QByteArray("500") << "Error de red: HTTP 500";
        QTest::newRow("no vectors") << QString() << model << QByteArray(R"({"model":"m","embeddings":[]})")
                                    << "Respuesta vacía del modelo";
        // 1e999 is beyond the largest double, about 1.8e308, so the reply is well formed but one
        // of its numbers cannot be held.
        QTest::newRow("a number out of range")
            << QString() << model << QByteArray(R"({"model":"m","embeddings":[[0.5,1e999,0.25]]})")
            << "Error decodificando respuesta: ";
    }

    void embeddingFailureKeepsTheRows()
    {
        QFETCH(QString, serverURL);
        QFETCH(std::optional<QString>, model);
        QFETCH(QByteArray, reply);
        QFETCH(QString, line);

        SearchController search(m_api.get(), &m_embeddingNetwork);
        // Fills the controller with rows first; without them there would be nothing to show as
        // kept.
        const auto before = searchAndWait(search);
        QCOMPARE(before->result.size(), stored.size());

        if (!serverURL.isEmpty())
            AppSettings::shared().setOllamaURL(serverURL);
        AppSettings::shared().setSelectedEmbeddingModel(model);
        if (reply == "500")
            m_ollama.enqueueEmbed(queryModel, FakeOllamaServer::errorReply(500, "boom"));
        else if (!reply.isEmpty())
            m_ollama.enqueueEmbed(queryModel, FakeReply::json(200, reply));

        ConsoleCapture console;
        // Waits for the log to settle, so that the line of the search above is already in the
        // count and is not taken for a new query.
        const int searchesBefore = searchesLogged(*m_service);
        QSignalSpy landed(&search, &SearchController::resultsChanged);
        search.setFreeTextSearchString("fotografía de moda");
        search.search();
        QTRY_VERIFY_WITH_TIMEOUT(!console.lines().isEmpty(), 15000);
        // Put back only once the failure has been reported, so that the search under test has used
        // the row's model, and later tests find the usual one.
        AppSettings::shared().setSelectedEmbeddingModel(queryModel);

        QCOMPARE(console.lines().size(), 1);
        QVERIFY2(console.lines().first().startsWith("❌ Error generating embedding: " + line),
                 qPrintable(console.lines().first()));
        // Counting waits for a quiet log again, which gives a query sent by mistake time to
        // appear.
        QCOMPARE(searchesLogged(*m_service), searchesBefore); // no query sent
        QCOMPARE(landed.count(), 0);
        // Compares the pointers: the same reply object must still be held, not an equal copy.
        QCOMPARE(search.results(), before);
    }

    void failedSearchKeepsTheRows()
    {
        // A service of its own, stopped between two searches.
        ServiceProcess service(m_dir.filePath("stopped.sqlite3"));
        QVERIFY(service.start());
        APIRequest api(&m_network, service.baseUrl());
        api.setAccessToken(servicetesting::serviceToken);
        SearchController search(&api, &m_embeddingNetwork);
        const auto before = searchAndWait(search);
        QVERIFY(before);
        // An empty database gives a reply with no rows, which is a success and differs from the
        // null of a failed search.
        QCOMPARE(before->result.size(), 0);
        QCOMPARE(service.terminate(), 0);

        ConsoleCapture console;
        QSignalSpy landed(&search, &SearchController::resultsChanged);
        search.search();
        // The fake Ollama server is still running, so a search with text gets its vector and fails
        // only at the stopped service, with the same line as a structured one.
        search.setFreeTextSearchString("diseño");
        search.search();
        QTRY_COMPARE_WITH_TIMEOUT(console.lines().size(), 2, 15000);
        QCOMPARE(console.lines(),
                 (QStringList{"Failure! No records returned", "Failure! No records returned"}));
        QCOMPARE(landed.count(), 0);
        QCOMPARE(search.results(), before);

        // Without a records client no search is sent at all, nor an embedding asked
        // for without a network.
        SearchController detached(nullptr, nullptr);
        // Drops the two lines above so that the counts below start from zero.
        console.clear();
        detached.search();
        // Waiting here lets the first search finish before the text is set, so it runs as a
        // structured one and fails at the records client.
        QTRY_COMPARE(console.lines(), QStringList{"Failure! No records returned"});
        detached.setFreeTextSearchString("diseño");
        detached.search();
        QTRY_COMPARE(console.lines().size(), 2);
        QVERIFY(console.lines().at(1).startsWith("❌ Error generating embedding: Error de red: "));
        QVERIFY(!detached.results());
    }

    void theReplyLandingLastIsShown()
    {
        SearchController search(m_api.get(), &m_embeddingNetwork);
        // The semantic search waits for a slow embedding while a structured one lands.
        m_ollama.enqueueEmbed(
            queryModel, FakeOllamaServer::embedReply(queryModel, {FakeOllamaServer::deterministicEmbedding(
                                                                     embeddedTextOf(stored[6]), dimensions)})
                            .after(1500));
        QSignalSpy landed(&search, &SearchController::resultsChanged);
        search.setFreeTextSearchString("lo que se embebe");
        search.search();
        // The free text is read when the search starts, after the press.
        search.setFreeTextSearchString("datos");
        // One turn of the event loop lets the pressed search start and read "datos" before the
        // text is emptied for the next search.
        QTest::qWait(0);
        search.setFreeTextSearchString({});
        search.setGenderRequired(Gender::male);
        search.search();

        // The structured search was pressed second but lands first, as the other one's embedding
        // is held back for 1500 ms.
        QVERIFY(landed.wait(15000));
        QCOMPARE(emailsOf(search.results()), (QStringList{"luis@x.com", "pedro@x.com", "jorge@x.com"}));
        QVERIFY(landed.wait(15000));
        // The delayed reply replaces the newer search's rows. sofia leads because the queued
        // vector is that of her own text, whatever the query says.
        QCOMPARE(search.results()->result.first()->email, "sofia@x.com");
        QCOMPARE(m_ollama.requestBodies("/api/embed").last().value("input").toString(), "datos");
    }

    void clearResetsButLetsASearchLand()
    {
        SearchController search(m_api.get(), &m_embeddingNetwork);
        setCriteria(search, criteria(Gender::female, {"Python"}, {"Comunicación"}, {"Inglés"}, "datos"));
        QSignalSpy landed(&search, &SearchController::resultsChanged);
        search.search();
        // Clears after the press but before any reply, so the search is still under way when the
        // criteria are emptied.
        search.clear();
        QCOMPARE(search.criteria(), SearchCriteria());
        QVERIFY(!search.results());
        QCOMPARE(landed.count(), 0); // nothing to clear yet
        QVERIFY(landed.wait(15000));
        // Only sofia meets the conditions set before the press. Had the search used the cleared
        // criteria, all seven résumés would be here.
        QCOMPARE(emailsOf(search.results()), QStringList{"sofia@x.com"});

        search.clear();
        // One signal for the landing and one for the clear, which this time had rows to remove.
        QCOMPARE(landed.count(), 2);
        QVERIFY(!search.results());
    }

    // Last: it stores a résumé that the service cannot embed for a while.
    void repliesSayHowManyResumesWaitForAVector()
    {
        SearchController search(m_api.get(), &m_embeddingNetwork);
        setCriteria(search, criteria(Gender::any, {}, {}, {}, "datos"));
        auto reply = searchAndWait(search);
        QVERIFY(reply);
        QCOMPARE(reply->pendingVectors, std::optional<qint64>(0));
        QVERIFY(search.resultsRankedByMeaning());

        // The service's embedding server fails for a few seconds: the new résumé waits.
        for (int i = 0; i < 4; ++i)
            m_ollama.enqueueEmbed(serviceModel, FakeReply::json(500, R"({"error":"busy"})"));
        // The four error replies are queued under the service's model name, so only its worker
        // uses them up and the searches below still get their vectors.
        const DBRecordPtr late = DBRecordRepresentation::create(
            {"Candidata tardía", "Analista", "tardia@x.com", JSONCVData{"Femenino", {}, {"Python"}, {}},
             "Análisis de datos.", "Estimada candidata:", std::nullopt});
        bool done = false;
        m_api->insertResume(*late, [&done](tl::expected<DBRecord, APIError> r) { done = r.has_value(); });
        // The insert succeeds while the embedding server is failing, so storing a résumé does not
        // depend on its vector.
        QTRY_VERIFY_WITH_TIMEOUT(done, 30000);

        reply = searchAndWait(search);
        QVERIFY(reply);
        QCOMPARE(reply->pendingVectors, std::optional<qint64>(1));
        QVERIFY(!emailsOf(reply).contains("tardia@x.com"));
        QVERIFY(search.resultsRankedByMeaning());

        // The structured search ranks nothing, so the count is not its concern.
        search.setFreeTextSearchString({});
        reply = searchAndWait(search);
        QVERIFY(reply);
        // The structured search needs no vector, so the waiting résumé is found at once.
        QVERIFY(emailsOf(reply).contains("tardia@x.com"));
        QVERIFY(!search.resultsRankedByMeaning());

        // Once the server answers again the résumé gets its vector and the count falls.
        QVERIFY(QTest::qWaitFor(
            [&] {
                // The outer optional tells whether the callback has run, the inner one holds the
                // count from the reply. A failed reply leaves the inner one empty, which is not 0,
                // so the query is sent again until the 30 seconds run out.
                std::optional<std::optional<qint64>> pending;
                m_api->searchResumes(structuredQueryText({}), [&pending](auto r) {
                    pending = r ? (*r)->pendingVectors : std::nullopt;
                });
                return QTest::qWaitFor([&] { return pending.has_value(); }, 5000) &&
                       *pending == std::optional<qint64>(0);
            },
            30000));
        m_api->deleteResume("tardia@x.com");
    }
};

// The network and process calls need an event loop but no window, so a core application is enough.
// The moc include after it is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSearchController)
#include "tst_searchcontroller.moc"
