// The client against the fake Ollama server: catalogue, chat and embeddings.
#include "consolecapture.h"
#include "fakeollamaserver.h"
#include "llm_client/networkmanagerpool.h"
#include "llm_client/ollamaservice.h"
#include "qtspanish.h"
#include "refusingurl.h"
#include "settings/store/appsettings.h"

#include <memory>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;
using Kind = OllamaError::Kind;
// Declared to Qt's meta-type system so that test tables can carry these types as columns;
// chatFailures_data uses both in one table.
Q_DECLARE_METATYPE(OllamaError::Kind)
Q_DECLARE_METATYPE(FakeReply)

namespace {

// Keeps the order of the list it is given, so a comparison with an expected QStringList checks the
// order of the catalogue as well as its contents.
QStringList names(const QList<OllamaModel>& models)
{
    QStringList out;
    for (const OllamaModel& m : models)
        out.append(m.name);
    return out;
}

// A single user message for the tests where the text of the question does not matter.
const QList<OllamaChatMessage> prompt{{QStringLiteral("user"), QStringLiteral("why is the sky blue?")}};

} // namespace

// Runs a real OllamaService over a real QNetworkAccessManager against a fake HTTP server. A
// typical test registers models or queues replies on the server, points AppSettings at an address,
// waits for a coroutine with QCoro::waitFor and then checks both the result and the requests the
// server recorded. AppSettings is shared by the whole process, so whatever one test stores stays
// there until init overwrites it for the next one.
class TestOllamaService : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // QtTest runs the private slots in order of declaration. initTestCase runs once, init and
    // cleanup run around each test function and around each row of its table, and a slot whose
    // name ends in _data fills the table of the slot it is named after.
    void initTestCase();
    void init();
    void cleanup();

    void endpoints_data();
    void endpoints();
    void catalogueInCompletionOrder();
    void emptyServer();
    void detailRequestsAllAtOnce_data();
    void detailRequestsAllAtOnce();
    void refreshFailures_data();
    void refreshFailures();
    void failedRefreshKeepsCatalogueAndErrorUntilSuccess();
    void errorTextsInEnglishWithQtsSpanishTexts();
    void failedDetailsGiveNoFlags();
    void trailingSlashGivesDoubleSlash();
    void stalledServerTimesOut();
    void newAddressUsedByNextRequest();

    void chatSendsOneRequest_data();
    void chatSendsOneRequest();
    void chatFailures_data();
    void chatFailures();
    void chatWithoutModelSendsNothing();
    void chatBlankContentIsReturned();

    void embeddingReturnsFirstVector();
    void embeddingFailures_data();
    void embeddingFailures();

    void serviceDestroyedDuringRequests();
    void networkGoneEndsRequests();

private:
    // The directory is deleted with the test object, so it outlives every test function and the
    // settings written during the run go away with it.
    QTemporaryDir m_config;
    // The service gets this manager as a bare pointer. Members are destroyed in reverse order of
    // declaration, so the manager, declared first, goes last, which matches the order in cleanup.
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<FakeOllamaServer> m_server;
    std::unique_ptr<OllamaService> m_service;
};

// QtTest calls this before the first init, and init is where the shared settings are first used,
// so the variable is set in time.
void TestOllamaService::initTestCase()
{
    // Before the first QSettings of the process, which fixes the store's folder.
    qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
}

// Rebuilds everything before each row. All three settings are written again because earlier tests
// change them: chatWithoutModelSendsNothing, for example, clears the chat model and replaces the
// address.
void TestOllamaService::init()
{
    m_network = std::make_unique<QNetworkAccessManager>();
    m_server = std::make_unique<FakeOllamaServer>();
    // A failed check in init makes QtTest skip the test function, so no test runs against a server
    // that is not listening.
    QVERIFY(m_server->listen());
    m_service = std::make_unique<OllamaService>(m_network.get());
    AppSettings& settings = AppSettings::shared();
    settings.setOllamaURL(m_server->baseUrl());
    settings.setSelectedLLMModel(QStringLiteral("llama3.2:latest"));
    settings.setSelectedEmbeddingModel(QStringLiteral("all-minilm"));
}

// The service goes before the manager it points to. Some tests have already reset one of these
// pointers, and resetting an empty unique_ptr does nothing.
void TestOllamaService::cleanup()
{
    m_service.reset();
    m_server.reset();
    m_network.reset();
}

// The rows show that the path is put straight after the server text: a base ending in "/" followed
// by "/api/tags" gives "//api/tags", and nothing is normalised or trimmed.
void TestOllamaService::endpoints_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("expected"); // empty: not a valid URL

    QTest::newRow("default") << QStringLiteral("http://127.0.0.1:11434")
                             << QStringLiteral("http://127.0.0.1:11434/api/tags");
    QTest::newRow("trailing slash doubles")
        << QStringLiteral("http://127.0.0.1:11434/") << QStringLiteral("http://127.0.0.1:11434//api/tags");
    // A base path survives. Resolving "/api/tags" as a relative reference would have replaced
    // "/ollama", because the path starts with a slash.
    QTest::newRow("path kept") << QStringLiteral("https://gpu.example.org/ollama")
                               << QStringLiteral("https://gpu.example.org/ollama/api/tags");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("no scheme") << QStringLiteral("127.0.0.1:11434") << QString();
    QTest::newRow("other scheme") << QStringLiteral("ftp://127.0.0.1") << QString();
    // The trailing space is not stripped; it makes the whole address invalid.
    QTest::newRow("space") << QStringLiteral("http://127.0.0.1:11434 ") << QString();
}

void TestOllamaService::endpoints()
{
    QFETCH(QString, server);
    QFETCH(QString, expected);
    // Pins the default time-out at one minute. It does not depend on the row;
    // stalledServerTimesOut sets a shorter one of its own.
    QCOMPARE(OllamaService::defaultRequestTimeout, std::chrono::milliseconds(60000));
    const std::optional<QUrl> url = OllamaService::endpoint(server, u"/api/tags");
    // An empty expected text stands for "no URL", so this compares presence with presence. The
    // text is compared only when there is a URL, since dereferencing an empty optional is
    // undefined.
    QCOMPARE(url.has_value(), !expected.isEmpty());
    if (url)
        QCOMPARE(url->toString(), expected);
}

// Delays of 400, 200 and 0 ms for qwen3, llava and nomic-embed-text make the answers arrive in the
// opposite order, so the catalogue must come out as nomic, llava, qwen3.
void TestOllamaService::catalogueInCompletionOrder()
{
    // Detail replies come back in the reverse of the listed order.
    m_server->addModel(QStringLiteral("qwen3:latest"), QStringList{"completion", "tools", "thinking"}, 400);
    // This model reports both vision and tools, to show below which of the two wins.
    m_server->addModel(QStringLiteral("llava:latest"), QStringList{"completion", "vision", "tools"}, 200);
    m_server->addModel(QStringLiteral("nomic-embed-text:latest"), QStringList{"embedding"}, 0);

    // Captures the console from here on, so the lines compared at the end come from this refresh
    // alone.
    ConsoleCapture console;
    QSignalSpy loading(m_service.get(), &OllamaService::isLoadingModelsChanged);
    QSignalSpy models(m_service.get(), &OllamaService::availableModelsChanged);
    // The task starts running at the call and returns at its first suspension, so the loading flag
    // is already set before anything waits for it.
    QCoro::Task<> refresh = m_service->fetchModels();
    QVERIFY(m_service->isLoadingModels());
    QCoro::waitFor(refresh);

    QCOMPARE(names(m_service->availableModels()),
             (QStringList{"nomic-embed-text:latest", "llava:latest", "qwen3:latest"}));
    // The loading flag changes twice, on at the start and off at the end, while the catalogue is
    // announced once for the whole refresh and not once per answered model.
    QCOMPARE(loading.count(), 2);
    QCOMPARE(models.count(), 1);
    QVERIFY(!m_service->isLoadingModels());
    QCOMPARE(m_service->modelError(), std::nullopt);

    // Index 2 is the slowest model, the last to be added.
    const OllamaModel& qwen = m_service->availableModels().at(2);
    QCOMPARE(qwen.capabilities, (ModelCapabilities{true, false, true, false}));
    // The size is above 4294967295, so it would be cut if it passed through a 32-bit integer.
    QCOMPARE(qwen.size, qint64(4683075271));
    QCOMPARE(qwen.details->parameterSize, QStringLiteral("8.0B"));
    // Only the second flag is set although the model listed tools as well: reporting vision keeps
    // the tools flag off.
    QCOMPARE(m_service->availableModels().at(1).capabilities, (ModelCapabilities{false, true, false, false}));
    // The chat list holds neither the vision model nor the embedding model; of the three only
    // qwen3 remains.
    QCOMPARE(names(m_service->llmModels()), QStringList{QStringLiteral("qwen3:latest")});
    QCOMPARE(names(m_service->embeddingModels()), QStringList{QStringLiteral("nomic-embed-text:latest")});

    // One detail request per model, with the model's name.
    QStringList asked;
    for (const QJsonObject& body : m_server->requestBodies("/api/show"))
        asked.append(body.value(u"name").toString());
    // The requests went out in listed order; only the answers were reversed. That is why this list
    // runs opposite to the catalogue above.
    QCOMPARE(asked, (QStringList{"qwen3:latest", "llava:latest", "nomic-embed-text:latest"}));
    for (const FakeRequest& r : m_server->requestsTo("/api/show"))
        QCOMPARE(r.headers.value("content-type"), QByteArray("application/json"));
    // One line per answered detail request, written as the answer arrives, so the lines follow the
    // order of completion. They show the capabilities as received, including the tools that
    // llava's flags leave out.
    QCOMPARE(console.lines(), (QStringList{R"(Capabilities from API: ["embedding"])",
                                           R"(Capabilities from API: ["completion", "vision", "tools"])",
                                           R"(Capabilities from API: ["completion", "tools", "thinking"])"}));
}

// With six connections per manager the rows cover an exact multiple, one model more than that, and
// a larger catalogue: 12 needs 2 managers, 13 needs 3 and 40 needs 7.
void TestOllamaService::detailRequestsAllAtOnce_data()
{
    QTest::addColumn<int>("models");
    QTest::newRow("12") << 12;
    QTest::newRow("13") << 13;
    QTest::newRow("40") << 40;
}

// More models than one network manager opens connections to a host (six): every
// detail request is still under way before the first is answered, so a refresh takes
// about as long as the slowest detail reply, not one such wait for every six models.
void TestOllamaService::detailRequestsAllAtOnce()
{
    QFETCH(int, models);
    constexpr int replyDelayMs = 1000;
    for (int i = 0; i < models; ++i)
        m_server->addModel(QStringLiteral("model%1:latest").arg(i), QStringList{"completion"}, replyDelayMs);
    NetworkManagerPool networks;
    // The service is given the address of this local pool, so the refresh has to be over before
    // the function returns.
    m_service->setDetailNetworks(&networks);
    QElapsedTimer clock;
    clock.start();
    QCoro::Task<> refreshing = m_service->fetchModels();
    // The wait ends after 900 ms, before the first answer can leave at 1000 ms. If any detail
    // request had to queue for a connection held by another, the count would still be short at
    // that point and the check would fail.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->requestsTo("/api/show").size(), models, replyDelayMs - 100);
    QCoro::waitFor(std::move(refreshing));
    qInfo("%d models, each detail answered after %d ms: refreshed in %lld ms", models, replyDelayMs,
          static_cast<long long>(clock.elapsed()));
    QCOMPARE(m_service->availableModels().size(), models);
    // Integer division rounded up: for 13 models (13 + 6 - 1) / 6 is 3. The pool must hold exactly
    // as many managers as the requests need.
    QCOMPARE(networks.size(), (models + NetworkManagerPool::connectionsPerManager - 1) /
                                  NetworkManagerPool::connectionsPerManager);
}

// An empty list is a successful refresh, not an error.
void TestOllamaService::emptyServer()
{
    QCoro::waitFor(m_service->fetchModels());
    QVERIFY(m_service->availableModels().isEmpty());
    QVERIFY(m_service->llmModels().isEmpty());
    QVERIFY(m_service->embeddingModels().isEmpty());
    QCOMPARE(m_service->modelError(), std::nullopt);
    // The single request is the list itself; with no models there is nothing to ask details for.
    QCOMPARE(m_server->requests().size(), 1);
}

// An error text that ends in ": " is only the start of the expected message, because what follows
// is the parser's or the network's own wording. Any text is compared as a prefix in
// refreshFailures.
void TestOllamaService::refreshFailures_data()
{
    QTest::addColumn<QString>("url"); // empty: the fake server
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<QString>("error");

    // Fills the reply column in rows whose address does not lead to the fake server, so it is not
    // served there.
    const FakeReply none = FakeReply::json(200, R"({"models":[]})");
    QTest::newRow("invalid url") << QStringLiteral("127.0.0.1:11434") << none
                                 << QStringLiteral("Invalid URL");
    // QStringLiteral("") is empty but not null, while QString() in the rows below is null. The
    // test tells the two apart: null means the fake server's address, empty means an empty address
    // in the settings.
    QTest::newRow("stored empty url") << QStringLiteral("") << none << QStringLiteral("Invalid URL");
    QTest::newRow("refused") << refusingURL() << none
                             << QStringLiteral("Failed to fetch models: Connection refused");
    // The list is decoded whatever its status.
    QTest::newRow("error status")
        << QString() << FakeOllamaServer::errorReply(500, QStringLiteral("boom"))
        << QStringLiteral("Failed to fetch models: keyNotFound: No value associated with key \"models\". "
                          "(coding path: models)");
    // One bad entry fails the whole list; the coding path names its index and the missing key.
    QTest::newRow("entry without name")
        << QString() << FakeReply::json(200, R"({"models":[{"size":1}]})")
        << QStringLiteral("Failed to fetch models: keyNotFound: No value associated with key \"name\". "
                          "(coding path: models[0].name)");
    QTest::newRow("not json") << QString() << FakeReply::text(200, "garbage")
                              << QStringLiteral("Failed to fetch models: dataCorrupted: ");
    QTest::newRow("cut connection") << QString() << FakeReply::cut()
                                    << QStringLiteral("Failed to fetch models: ");
}

// Every row must leave the service idle, with an error text and an empty catalogue, whichever step
// failed.
void TestOllamaService::refreshFailures()
{
    QFETCH(QString, url);
    QFETCH(FakeReply, reply);
    QFETCH(QString, error);

    // The null test has to come first: isEmpty() is true for a null string too, so in the other
    // order the rows for the fake server would store an empty address.
    if (url.isNull()) {
        // For every try: Qt sends a request again when the connection closes before a reply.
        m_server->http().route("GET", "/api/tags", reply);
    } else if (url.isEmpty())
        AppSettings::shared().setOllamaURL(QString());
    else
        AppSettings::shared().setOllamaURL(url);

    QCoro::waitFor(m_service->fetchModels());
    QVERIFY(m_service->modelError());
    QVERIFY2(m_service->modelError()->startsWith(error), qPrintable(*m_service->modelError()));
    // Requires some detail after the prefix, so a message that stops at the colon fails.
    if (error.endsWith(QLatin1String(": ")))
        QVERIFY(m_service->modelError()->size() > error.size());
    QVERIFY(!m_service->isLoadingModels());
    QVERIFY(m_service->availableModels().isEmpty());
    // A bad address is found before anything is sent, so the server has recorded nothing.
    if (error == QLatin1String("Invalid URL"))
        QVERIFY(m_server->requests().isEmpty());
}

// The settings window is in English and so is the console; the Spanish catalogue of
// Qt's texts, which the program installs for its Spanish windows, reaches neither.
void TestOllamaService::errorTextsInEnglishWithQtsSpanishTexts()
{
    // Held until the end of the function, because a QTranslator leaves the application when it is
    // destroyed and the checks below would then prove nothing.
    const std::unique_ptr<QTranslator> spanish = installQtSpanish();
    QVERIFY(spanish);
    AppSettings::shared().setOllamaURL(refusingURL());
    QCoro::waitFor(m_service->fetchModels());
    QCOMPARE(m_service->modelError(),
             std::optional(QStringLiteral("Failed to fetch models: Connection refused")));

    // The second source of Qt text is the JSON parser, reached here with a reply that breaks off
    // inside an object.
    AppSettings::shared().setOllamaURL(m_server->baseUrl());
    m_server->http().enqueue("GET", "/api/tags", FakeReply::text(200, "{nope"));
    QCoro::waitFor(m_service->fetchModels());
    QVERIFY2(m_service->modelError()->endsWith(u"(unterminated object at offset 2)."),
             qPrintable(*m_service->modelError()));

    // The chat error mixes the two languages on purpose: the service's own prefix is Spanish, and
    // the part that comes from Qt stays English.
    AppSettings::shared().setOllamaURL(refusingURL());
    const auto chat =
        QCoro::waitFor(m_service->chat({OllamaChatMessage{QStringLiteral("user"), QStringLiteral("Hola")}}));
    QVERIFY(!chat);
    QCOMPARE(chat.error().description(), QStringLiteral("Error de red: Connection refused"));
}

void TestOllamaService::failedRefreshKeepsCatalogueAndErrorUntilSuccess()
{
    m_server->addModel(QStringLiteral("llama3.2:latest"), QStringList{"completion"});
    QCoro::waitFor(m_service->fetchModels());
    const QList<OllamaModel> catalogue = m_service->availableModels();
    QCOMPARE(catalogue.size(), 1);

    // A queued reply serves one request and is then gone; afterwards the server goes back to
    // listing its models, which the last refresh of this test relies on.
    m_server->http().enqueue("GET", "/api/tags", FakeReply::text(200, "<html>"));
    // Created after the first successful refresh, so it counts only what the two failures
    // announce, and that must be nothing.
    QSignalSpy models(m_service.get(), &OllamaService::availableModelsChanged);
    QCoro::waitFor(m_service->fetchModels());
    QCOMPARE(m_service->availableModels(), catalogue);
    QVERIFY(m_service->modelError());
    const QString firstError = *m_service->modelError();

    // A second failure replaces the text; the catalogue stays.
    m_server->http().enqueue("GET", "/api/tags", FakeOllamaServer::errorReply(404, QStringLiteral("gone")));
    QCoro::waitFor(m_service->fetchModels());
    QCOMPARE(m_service->availableModels(), catalogue);
    QVERIFY(m_service->modelError());
    QVERIFY(*m_service->modelError() != firstError);
    QCOMPARE(models.count(), 0);

    // The error stays visible while the next refresh runs, and goes when it succeeds.
    const QString shown = *m_service->modelError();
    // The 200 ms delay on the new model holds the refresh open long enough to look at the error
    // while it runs.
    m_server->addModel(QStringLiteral("all-minilm:latest"), QStringList{"embedding"}, 200);
    QCoro::Task<> refresh = m_service->fetchModels();
    // Three detail requests in total: one from the first refresh and two from this one. The failed
    // refreshes in between asked for no details.
    QTRY_COMPARE(m_server->requestsTo("/api/show").size(), 3);
    QVERIFY(m_service->isLoadingModels());
    QCOMPARE(m_service->modelError(), shown);
    QCoro::waitFor(refresh);
    QCOMPARE(m_service->modelError(), std::nullopt);
    QCOMPARE(names(m_service->availableModels()), (QStringList{"llama3.2:latest", "all-minilm:latest"}));
}

// Gives every model the same capabilities, so any difference in flags comes from how its detail
// request ended.
void TestOllamaService::failedDetailsGiveNoFlags()
{
    const QStringList tools{QStringLiteral("completion"), QStringLiteral("tools")};
    for (const char* name : {"not-found", "garbage", "cut", "wrong-type", "ok"})
        m_server->addModel(QString::fromLatin1(name), tools);
    // A queued reply is served ahead of the answer that addModel prepared. Four models therefore
    // fail, each in a different way, and "ok" gets its normal answer.
    m_server->enqueueShow(QStringLiteral("not-found"),
                          FakeOllamaServer::errorReply(404, QStringLiteral("model 'not-found' not found")));
    m_server->enqueueShow(QStringLiteral("garbage"), FakeReply::text(200, "garbage"));
    // With a single cut queued, the repeated request would receive the model's normal answer and
    // the tools flag would be set after all.
    for (int i = 0; i < 4; ++i) // Qt sends the request again when the connection is cut
        m_server->enqueueShow(QStringLiteral("cut"), FakeReply::cut());
    m_server->enqueueShow(QStringLiteral("wrong-type"), FakeReply::json(200, R"({"capabilities":"tools"})"));

    ConsoleCapture console;
    QCoro::waitFor(m_service->fetchModels());
    const QList<OllamaModel>& models = m_service->availableModels();
    QCOMPARE(models.size(), 5);
    // Looks the models up by name and not by position, since their order depends on which request
    // ends first.
    for (const OllamaModel& m : models)
        QCOMPARE(m.capabilities, (m.name == QLatin1String("ok") ? ModelCapabilities{true, false, false, false}
                                                                : ModelCapabilities{}));
    // The failures leave no trace but the missing flags; all five are chat models.
    QCOMPARE(console.lines(),
             QStringList{QStringLiteral(R"(Capabilities from API: ["completion", "tools"])")});
    // A model without flags counts as a chat model, so a failed detail request does not hide it
    // from the chat list.
    QCOMPARE(m_service->llmModels().size(), 5);
    // The error text belongs to the list request; failed details do not set it.
    QCOMPARE(m_service->modelError(), std::nullopt);
}

void TestOllamaService::trailingSlashGivesDoubleSlash()
{
    const QString server = m_server->baseUrl() + QLatin1Char('/');
    AppSettings::shared().setOllamaURL(server);
    // The endpoint itself keeps both slashes, as in endpoints_data.
    QCOMPARE(OllamaService::endpoint(server, u"/api/chat")->toString(),
             m_server->baseUrl() + QStringLiteral("//api/chat"));

    // Qt writes the request line with the doubled slash collapsed; every request still goes out.
    m_server->addModel(QStringLiteral("llama3.2:latest"), QStringList{"completion", "tools"});
    m_server->enqueueChatContent(QStringLiteral("llama3.2:latest"), QStringLiteral("hola"));
    QCoro::waitFor(m_service->fetchModels());
    QCOMPARE(m_service->availableModels().at(0).capabilities.supportsTools, true);
    QVERIFY(QCoro::waitFor(m_service->chat(prompt)));
    QVERIFY(QCoro::waitFor(m_service->generateEmbedding(QStringLiteral("x"))));
    // One request each for the list, the details, the chat and the embedding.
    QCOMPARE(m_server->requests().size(), 4);
}

// Each of the four kinds of request meets a reply that does not come. The list and the details
// differ: the first ends the refresh with an error, the second costs only the flags.
void TestOllamaService::stalledServerTimesOut()
{
    // Shortens the default of 60 seconds, which would otherwise be spent on each hanging request.
    m_service->setRequestTimeout(300ms);

    // A list request that is never answered ends the refresh with a time-out.
    m_server->http().enqueue("GET", "/api/tags", FakeReply::hang());
    QCoro::waitFor(m_service->fetchModels());
    QCOMPARE(m_service->modelError(), QStringLiteral("Failed to fetch models: The request timed out."));
    QVERIFY(!m_service->isLoadingModels());

    // A stalled detail request leaves its model without flags.
    m_server->addModel(QStringLiteral("slow"), QStringList{"embedding"});
    m_server->enqueueShow(QStringLiteral("slow"), FakeReply::hang());
    // The hanging list reply was used up by the refresh before, so this one gets as far as the
    // details.
    QCoro::waitFor(m_service->fetchModels());
    QCOMPARE(names(m_service->availableModels()), QStringList{QStringLiteral("slow")});
    // The model was registered with "embedding", but that answer did not arrive, so all its flags
    // stay at their defaults.
    QCOMPARE(m_service->availableModels().at(0).capabilities, ModelCapabilities{});

    m_server->enqueueChat(QStringLiteral("llama3.2:latest"), FakeReply::hang());
    const tl::expected<QString, OllamaError> chat = QCoro::waitFor(m_service->chat(prompt));
    QVERIFY(!chat);
    QCOMPARE(chat.error().description(), QStringLiteral("Error de red: The request timed out."));

    m_server->enqueueEmbed(QStringLiteral("all-minilm"), FakeReply::hang());
    const auto embedding = QCoro::waitFor(m_service->generateEmbedding(QStringLiteral("x")));
    QVERIFY(!embedding);
    QCOMPARE(embedding.error().description(), QStringLiteral("Error de red: The request timed out."));
}

// The address is read from the settings for each request, so a change takes effect without
// building a new service.
void TestOllamaService::newAddressUsedByNextRequest()
{
    FakeOllamaServer other;
    QVERIFY(other.listen());
    other.addModel(QStringLiteral("mistral:latest"), QStringList{"completion"});

    QCoro::waitFor(m_service->fetchModels());
    QVERIFY(m_service->availableModels().isEmpty());
    AppSettings::shared().setOllamaURL(other.baseUrl());
    QCoro::waitFor(m_service->fetchModels());
    QCOMPARE(names(m_service->availableModels()), QStringList{QStringLiteral("mistral:latest")});
    // The first server saw only the refresh made before the change.
    QCOMPARE(m_server->requests().size(), 1);
}

// An absent model falls back to the one selected in the settings, and an absent temperature still
// sends an "options" object, only an empty one.
void TestOllamaService::chatSendsOneRequest_data()
{
    QTest::addColumn<std::optional<QString>>("model");
    QTest::addColumn<std::optional<double>>("temperature");
    QTest::addColumn<QString>("sentModel");
    QTest::addColumn<QJsonObject>("options");

    QTest::newRow("extraction") << std::optional<QString>() << std::optional<double>(0.3)
                                << QStringLiteral("llama3.2:latest")
                                << QJsonObject{{QStringLiteral("temperature"), 0.3}};
    QTest::newRow("letter") << std::optional<QString>() << std::optional<double>(0.7)
                            << QStringLiteral("llama3.2:latest")
                            << QJsonObject{{QStringLiteral("temperature"), 0.7}};
    QTest::newRow("no temperature") << std::optional<QString>() << std::optional<double>()
                                    << QStringLiteral("llama3.2:latest") << QJsonObject{};
    QTest::newRow("named model") << std::optional<QString>(QStringLiteral("qwen3")) << std::optional<double>()
                                 << QStringLiteral("qwen3") << QJsonObject{};
    // The optional holds an empty string, which differs from an absent one: the empty name is sent
    // as given and the selected model is not used instead.
    QTest::newRow("empty name used as given")
        << std::optional<QString>(QString()) << std::optional<double>(0.3) << QString()
        << QJsonObject{{QStringLiteral("temperature"), 0.3}};
}

void TestOllamaService::chatSendsOneRequest()
{
    QFETCH(std::optional<QString>, model);
    QFETCH(std::optional<double>, temperature);
    QFETCH(QString, sentModel);
    QFETCH(QJsonObject, options);

    // The spaces, the line breaks and the code fence are there to reveal any trimming or
    // unwrapping of the answer.
    m_server->enqueueChatContent(sentModel, QStringLiteral("  ```json\n{\"a\":1}\n```  "));
    const QList<OllamaChatMessage> messages{
        {QStringLiteral("user"), QStringLiteral("Extrae los datos: ñandú")},
        {QStringLiteral("user"), QStringLiteral("second")}};
    const tl::expected<QString, OllamaError> reply =
        QCoro::waitFor(m_service->chat(messages, model, temperature));
    // error() may be called only on a failed result, so the message expression tests for success
    // before asking for it.
    QVERIFY2(reply, qPrintable(reply ? QString() : reply.error().description()));
    // Returned exactly as received.
    QCOMPARE(*reply, QStringLiteral("  ```json\n{\"a\":1}\n```  "));

    const QList<FakeRequest> sent = m_server->requestsTo("/api/chat");
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.at(0).method, QByteArray("POST"));
    QCOMPARE(sent.at(0).headers.value("content-type"), QByteArray("application/json"));
    const QJsonObject body = m_server->requestBodies("/api/chat").at(0);
    // QJsonObject::keys() returns sorted keys, hence the alphabetical list. Comparing the whole
    // list also rules out extra fields.
    QCOMPARE(body.keys(), (QStringList{"messages", "model", "options", "stream"}));
    QCOMPARE(body.value(u"model").toString(), sentModel);
    // Without streaming the server sends the whole answer as one JSON document, which is what the
    // client decodes.
    QCOMPARE(body.value(u"stream"), QJsonValue(false));
    QCOMPARE(body.value(u"options").toObject(), options);
    // Both messages arrive in the order given, with the accented text intact.
    QCOMPARE(body.value(u"messages").toArray(),
             (QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                     {QStringLiteral("content"), QStringLiteral("Extrae los datos: ñandú")}},
                         QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                     {QStringLiteral("content"), QStringLiteral("second")}}}));
}

void TestOllamaService::chatFailures_data()
{
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<bool>("everyTry"); // Qt sends the request again when no reply could be read
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("text"); // the whole description, or its start when it ends in ": "

    const QString model = QStringLiteral("llama3.2:latest");
    // The body would decode perfectly well, so the status alone must cause the failure.
    FakeReply valid500 = FakeOllamaServer::chatReply(model, QStringLiteral("hola"));
    valid500.status = 500;
    FakeReply valid201 = FakeOllamaServer::chatReply(model, QStringLiteral("hola"));
    valid201.status = 201;

    QTest::newRow("500 with a valid body")
        << valid500 << false << Kind::networkError << QStringLiteral("Error de red: HTTP 500");
    // 201 is a success in HTTP terms, yet the chat treats it as an error.
    QTest::newRow("201 is not 200") << valid201 << false << Kind::networkError
                                    << QStringLiteral("Error de red: HTTP 201");
    QTest::newRow("model not found") << FakeOllamaServer::errorReply(404,
                                                                     QStringLiteral("model 'x' not found"))
                                     << false << Kind::networkError
                                     << QStringLiteral("Error de red: HTTP 404");
    // The text is there, but the required "done" field is missing, so the answer is rejected
    // rather than returned.
    QTest::newRow("without done")
        << FakeReply::json(200, R"({"model":"m","message":{"role":"assistant","content":"hola"}})") << false
        << Kind::decodingError
        << QStringLiteral(
               "Error decodificando respuesta: keyNotFound: No value associated with key \"done\". "
               "(coding path: done)");
    QTest::newRow("not json") << FakeReply::text(200, "Internal error") << false << Kind::decodingError
                              << QStringLiteral("Error decodificando respuesta: dataCorrupted: ");
    // The literal is split after \xad because a hexadecimal escape takes as many digits as follow,
    // and the next letter, "a", would be read as one of them.
    QTest::newRow("empty content") << FakeOllamaServer::chatReply(model, QString()) << false
                                   << Kind::emptyResponse
                                   << QString::fromUtf8("Respuesta vac\xc3\xad"
                                                        "a del modelo");
    QTest::newRow("cut connection") << FakeReply::cut() << true << Kind::networkError
                                    << QStringLiteral("Error de red: ");
    QTest::newRow("garbage bytes") << FakeReply::rawBytes("\x01\x02 not http\r\n\r\n") << true
                                   << Kind::networkError << QStringLiteral("Error de red: ");
    // The header promises 500 bytes and 4 arrive. Qt has already read a status line, so it does
    // not repeat the request and one queued reply is enough.
    QTest::newRow("cut in the body")
        << FakeReply::rawBytes(
               "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 500\r\n\r\n{\"mo")
        << false << Kind::networkError << QStringLiteral("Error de red: ");
}

// The rows fall into two kinds: failures reported by Qt, matched by prefix, and failures the
// service builds itself, matched in full.
void TestOllamaService::chatFailures()
{
    QFETCH(FakeReply, reply);
    QFETCH(bool, everyTry);
    QFETCH(Kind, kind);
    QFETCH(QString, text);

    // route answers each request to the path, so a repeated one meets the same failure;
    // enqueueChat answers a single request.
    if (everyTry)
        m_server->http().route("POST", "/api/chat", reply);
    else
        m_server->enqueueChat(QStringLiteral("llama3.2:latest"), reply);
    const tl::expected<QString, OllamaError> result =
        QCoro::waitFor(m_service->chat(prompt, std::nullopt, 0.3));
    QVERIFY(!result);
    QCOMPARE(result.error().kind(), kind);
    const QString description = result.error().description();
    if (text.endsWith(QLatin1String(": "))) {
        QVERIFY2(description.startsWith(text) && description.size() > text.size(), qPrintable(description));
        // The "not json" row also ends in ": " but is a decoding error, without a network failure
        // to inspect, so the kind is tested first.
        if (kind == Kind::networkError)
            QCOMPARE(result.error().networkFailure()->domain, QStringLiteral("QNetworkReply"));
    } else {
        QCOMPARE(description, text);
    }
    // For a bad status the service fills in the failure itself and puts the status in the code:
    // the 404 row gives domain "OllamaService" and code 404.
    if (text.contains(QLatin1String("HTTP "))) {
        QCOMPARE(result.error().networkFailure()->domain, QStringLiteral("OllamaService"));
        QCOMPARE(result.error().networkFailure()->code, reply.status);
    }
    // A failed chat is not tried again by the service. Rows where Qt itself may repeat the request
    // are left out of the count.
    if (!everyTry)
        QCOMPARE(m_server->requestsTo("/api/chat").size(), 1);
}

// Each part sets right what stopped the one before, so the errors appear in the order in which
// chat checks things: model, address, connection.
void TestOllamaService::chatWithoutModelSendsNothing()
{
    AppSettings& settings = AppSettings::shared();
    settings.setSelectedLLMModel(std::nullopt);
    settings.setOllamaURL(QStringLiteral("not a url"));
    // The missing model is found before the address is looked at.
    tl::expected<QString, OllamaError> result = QCoro::waitFor(m_service->chat(prompt, std::nullopt, 0.3));
    QVERIFY(!result);
    QCOMPARE(result.error().kind(), Kind::modelNotConfigured);
    QCOMPARE(result.error().description(), QStringLiteral("Modelo LLM no configurado en Preferencias"));

    // The address is still "not a url", and now that a model is set it becomes the reported error.
    settings.setSelectedLLMModel(QStringLiteral("llama3.2:latest"));
    result = QCoro::waitFor(m_service->chat(prompt));
    QVERIFY(!result);
    QCOMPARE(result.error().kind(), Kind::invalidURL);
    QCOMPARE(result.error().description(), QString::fromUtf8("URL de Ollama inv\xc3\xa1lida"));

    settings.setOllamaURL(refusingURL());
    result = QCoro::waitFor(m_service->chat(prompt));
    QVERIFY(!result);
    QCOMPARE(result.error().description(), QStringLiteral("Error de red: Connection refused"));

    // A temperature that JSON cannot hold is an encoding failure; nothing is sent.
    settings.setOllamaURL(m_server->baseUrl());
    // JSON has no form for NaN, so the request body cannot be written.
    result = QCoro::waitFor(m_service->chat(prompt, std::nullopt, std::numeric_limits<double>::quiet_NaN()));
    QVERIFY(!result);
    QCOMPARE(result.error().kind(), Kind::networkError);
    // Covers the whole function: the earlier calls had no model, a bad address or a refusing one,
    // and the last failed before sending.
    QVERIFY(m_server->requests().isEmpty());
}

// Only a truly empty content counts as an empty response; a single space or line break is passed
// on. Queued replies are served in the order they were added.
void TestOllamaService::chatBlankContentIsReturned()
{
    m_server->enqueueChatContent(QStringLiteral("llama3.2:latest"), QStringLiteral(" "));
    m_server->enqueueChatContent(QStringLiteral("llama3.2:latest"), QStringLiteral("\n"));
    QCOMPARE(QCoro::waitFor(m_service->chat(prompt)).value(), QStringLiteral(" "));
    QCOMPARE(QCoro::waitFor(m_service->chat(prompt)).value(), QStringLiteral("\n"));
}

void TestOllamaService::embeddingReturnsFirstVector()
{
    // Two vectors: only the first one counts, unchanged.
    m_server->enqueueEmbed(
        QStringLiteral("all-minilm"),
        FakeOllamaServer::embedReply(QStringLiteral("all-minilm"), {{0.5, -2.25, 3e-9}, {9.0}}));
    tl::expected<QList<double>, OllamaError> vector =
        QCoro::waitFor(m_service->generateEmbedding(QStringLiteral("Desarrolladora Qt en Madrid")));
    QVERIFY(vector);
    QCOMPARE(*vector, (QList<double>{0.5, -2.25, 3e-9}));
    // Compares the whole object, so the body must hold these two fields and nothing more.
    QCOMPARE(m_server->requestBodies("/api/embed").at(0),
             (QJsonObject{{QStringLiteral("model"), QStringLiteral("all-minilm")},
                          {QStringLiteral("input"), QStringLiteral("Desarrolladora Qt en Madrid")}}));
    QCOMPARE(m_server->requestsTo("/api/embed").at(0).headers.value("content-type"),
             QByteArray("application/json"));

    // The fake's own vectors, for a named model and a blank text sent as it is.
    vector = QCoro::waitFor(
        m_service->generateEmbedding(QStringLiteral("  "), QStringLiteral("nomic-embed-text")));
    QVERIFY(vector);
    // The fake derives its vector from the text, so this match also shows that the two spaces
    // arrived untrimmed.
    QCOMPARE(*vector, FakeOllamaServer::deterministicEmbedding(QStringLiteral("  ")));
    QCOMPARE(m_server->requestBodies("/api/embed").at(1).value(u"input"), QJsonValue(QStringLiteral("  ")));
    QCOMPARE(m_server->requestBodies("/api/embed").at(1).value(u"model"),
             QJsonValue(QStringLiteral("nomic-embed-text")));

    // An empty first vector is a result, not a failure.
    m_server->enqueueEmbed(QStringLiteral("all-minilm"),
                           FakeOllamaServer::embedReply(QStringLiteral("all-minilm"), {{}}));
    // The reply held one vector with no numbers in it. A reply with no vectors at all is the
    // failing case in embeddingFailures_data.
    vector = QCoro::waitFor(m_service->generateEmbedding(QStringLiteral("x")));
    QVERIFY(vector);
    QVERIFY(vector->isEmpty());
}

// The same families of failure as for the chat: an empty result, a bad status, a wrong shape and a
// lost connection.
void TestOllamaService::embeddingFailures_data()
{
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<QString>("text");

    FakeReply valid500 = FakeOllamaServer::embedReply(QStringLiteral("all-minilm"), {{1.0}});
    valid500.status = 500;
    // Split after \xad for the same reason as in chatFailures_data.
    QTest::newRow("no vectors") << FakeOllamaServer::embedReply(QStringLiteral("all-minilm"), {})
                                << QString::fromUtf8("Respuesta vac\xc3\xad"
                                                     "a del modelo");
    QTest::newRow("500 with a valid body") << valid500 << QStringLiteral("Error de red: HTTP 500");
    QTest::newRow("model not found") << FakeOllamaServer::errorReply(404,
                                                                     QStringLiteral("model 'x' not found"))
                                     << QStringLiteral("Error de red: HTTP 404");
    // Numbers stand directly in "embeddings" where vectors are expected, and decoding stops at the
    // first, hence index 0.
    QTest::newRow("flat vector")
        << FakeReply::json(200, R"({"model":"all-minilm","embeddings":[0.1,0.2]})")
        << QStringLiteral(
               "Error decodificando respuesta: typeMismatch: Expected to decode Array but found a number "
               "instead. (coding path: embeddings[0])");
    QTest::newRow("cut connection") << FakeReply::cut() << QStringLiteral("Error de red: ");
}

void TestOllamaService::embeddingFailures()
{
    QFETCH(FakeReply, reply);
    QFETCH(QString, text);

    // Picks the rows that need a permanent reply by their mode, where chatFailures uses a column
    // of its table.
    if (reply.mode == FakeReply::Mode::cutConnection)
        m_server->http().route("POST", "/api/embed", reply); // every try of the client
    else
        m_server->enqueueEmbed(QStringLiteral("all-minilm"), reply);
    const auto result = QCoro::waitFor(m_service->generateEmbedding(QStringLiteral("x")));
    QVERIFY(!result);
    const QString description = result.error().description();
    if (text.endsWith(QLatin1String(": "))) {
        QVERIFY2(description.startsWith(text) && description.size() > text.size(), qPrintable(description));
        QCOMPARE(result.error().networkFailure()->domain, QStringLiteral("QNetworkReply"));
    } else {
        QCOMPARE(description, text);
    }

    // Without an embedding model nothing is sent, and the text names the LLM model.
    m_server->clearRequests();
    AppSettings::shared().setSelectedEmbeddingModel(std::nullopt);
    const auto unconfigured = QCoro::waitFor(m_service->generateEmbedding(QStringLiteral("x")));
    QVERIFY(!unconfigured);
    QCOMPARE(unconfigured.error().description(), QStringLiteral("Modelo LLM no configurado en Preferencias"));
    QVERIFY(m_server->requests().isEmpty());
}

// The network manager lives on here, so the replies still arrive after the service is gone.
void TestOllamaService::serviceDestroyedDuringRequests()
{
    m_server->addModel(QStringLiteral("llava:latest"), QStringList{"vision"}, 200);
    m_server->enqueueChatContent(QStringLiteral("llama3.2:latest"), QStringLiteral("hola"), 200);

    QCoro::Task<> refresh = m_service->fetchModels();
    QCoro::Task<tl::expected<QString, OllamaError>> chat = m_service->chat(prompt);
    // The list has been answered and the detail request is waiting out its 200 ms, so the service
    // is destroyed in the middle of the refresh.
    QTRY_COMPARE(m_server->requestsTo("/api/show").size(), 1);
    m_service.reset();

    // The late replies reach no destroyed object; the chat caller still gets its answer.
    const tl::expected<QString, OllamaError> answer = QCoro::waitFor(chat);
    QCOMPARE(answer.value(), QStringLiteral("hola"));
    // The refresh has nobody left to report to, but its task must still finish and not stay
    // suspended.
    QTRY_VERIFY(refresh.isReady());
}

// Nothing on the server side can end these requests, and QTRY_VERIFY gives up after five seconds
// by default, long before the 60-second time-out. The tasks can therefore finish in time only
// because the manager went away.
void TestOllamaService::networkGoneEndsRequests()
{
    // A pane that owns its network manager takes it along when it closes; the replies
    // go with it unfinished, and every coroutine waiting on them must still end.
    m_server->addModel(QStringLiteral("llava:latest"), QStringList{"vision"});
    m_server->enqueueShow(QStringLiteral("llava:latest"), FakeReply::hang());
    m_server->enqueueChat(QStringLiteral("llama3.2:latest"), FakeReply::hang());
    m_server->enqueueEmbed(QStringLiteral("all-minilm"), FakeReply::hang());

    QCoro::Task<> refresh = m_service->fetchModels();
    QCoro::Task<tl::expected<QString, OllamaError>> chat = m_service->chat(prompt);
    QCoro::Task<tl::expected<QList<double>, OllamaError>> embedding =
        m_service->generateEmbedding(QStringLiteral("x"));
    // Waits until all three requests have reached the server, so the manager is destroyed while
    // each of them is open and the refresh has passed its list stage.
    QTRY_COMPARE(m_server->requestsTo("/api/show").size(), 1);
    QTRY_COMPARE(m_server->requestsTo("/api/chat").size(), 1);
    QTRY_COMPARE(m_server->requestsTo("/api/embed").size(), 1);
    m_network.reset();

    QTRY_VERIFY(refresh.isReady());
    QTRY_VERIFY(chat.isReady());
    QTRY_VERIFY(embedding.isReady());
    const tl::expected<QString, OllamaError> answer = QCoro::waitFor(chat);
    QVERIFY(!answer);
    QCOMPARE(answer.error().description(), QStringLiteral("Error de red: The request was cancelled."));
    // The kind is the same as for any other failed connection; callers get no separate kind for a
    // cancelled request.
    QCOMPARE(QCoro::waitFor(embedding).error().kind(), Kind::networkError);
    // The refresh ends as one whose detail requests failed.
    QVERIFY(!m_service->isLoadingModels());
    // The list had already arrived, so the model is still published, without flags.
    QCOMPARE(names(m_service->availableModels()), QStringList{QStringLiteral("llava:latest")});
    QCOMPARE(m_service->availableModels().at(0).capabilities, ModelCapabilities{});
}

// Creates a QCoreApplication, which gives the event loop that networking needs without requiring a
// display. The include after it is needed because the Q_OBJECT class is declared in a source file
// and not in a header.
QTEST_GUILESS_MAIN(TestOllamaService)
#include "tst_ollamaservice.moc"
