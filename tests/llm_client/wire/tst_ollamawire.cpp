// Request building, reply decoding, capabilities and error texts, without a network.
#include "consolecapture.h"
#include "llm_client/wire/ollamaexchange.h"
#include "llm_client/wire/ollamamodel.h"
#include "llm_client/wire/ollamawire.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {

// QUENDA_FIXTURES_DIR has to be a string literal, since it is joined to "/ollama/" at compile
// time. A file that cannot be opened ends the whole run through qFatal: an empty body returned
// instead could satisfy the rows that expect decoding to fail, and hide that the sample was never
// read.
QByteArray fixture(const char* name)
{
    QFile file(QStringLiteral(QUENDA_FIXTURES_DIR "/ollama/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return file.readAll();
}

// Parsing both sides before a comparison makes member order and white space irrelevant. Text that
// does not parse, or whose top level is not an object, comes out as an empty object.
QJsonObject object(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

using Kind = OllamaError::Kind;
// Test data columns travel through the meta-type system, which has to know both types before
// addColumn and QFETCH can carry them.
Q_DECLARE_METATYPE(OllamaError::Kind)
Q_DECLARE_METATYPE(OllamaError)

class TestOllamaWire : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs these slots in the order declared. One ending in _data is no test of its own:
    // it fills the table for the slot with the same name, which then runs once for each row.
    void requestHeadersAndTimeout();
    void chatBody_data();
    void chatBody();
    void embeddingBody();
    void showBody();
    void decodesServerSamples();
    void modelListDecoding_data();
    void modelListDecoding();
    void modelJsonForms();
    void chatReplyDecoding_data();
    void chatReplyDecoding();
    void embeddingReplyDecoding_data();
    void embeddingReplyDecoding();
    void capabilities_data();
    void capabilities();
    void errorDescriptions_data();
    void errorDescriptions();
};

// The requests are only built and inspected, never sent, so nothing has to listen at this address.
void TestOllamaWire::requestHeadersAndTimeout()
{
    const QUrl url(QStringLiteral("http://127.0.0.1:11434/api/chat"));

    const QNetworkRequest post = ollamawire::jsonPostRequest(url, std::chrono::milliseconds(60000));
    QCOMPARE(post.url(), url);
    // Comparing the whole header list also catches a header too many, which a look at Content-Type
    // alone would miss.
    QCOMPARE(post.rawHeaderList(), QList<QByteArray>{"Content-Type"});
    QCOMPARE(post.rawHeader("Content-Type"), QByteArray("application/json"));
    QCOMPARE(post.transferTimeout(), 60000);

    // The model list sets no header, but gets a time-out too.
    const QNetworkRequest list = ollamawire::getRequest(url, std::chrono::milliseconds(60000));
    QVERIFY(list.rawHeaderList().isEmpty());
    QCOMPARE(list.transferTimeout(), 60000);

    // A second value shows that the time-out follows the argument: a fixed 60000 inside the
    // builder would pass the checks above but not this one.
    QCOMPARE(ollamawire::jsonPostRequest(url, std::chrono::milliseconds(250)).transferTimeout(), 250);
}

// The second column is the compact text expected for the options object. An unset temperature must
// leave the member out and give {}, not a null or a default number.
void TestOllamaWire::chatBody_data()
{
    QTest::addColumn<std::optional<double>>("temperature");
    QTest::addColumn<QByteArray>("options");

    // The number is checked as it is written out. Had 0.3 passed through a float on the way, the
    // text would show something like 0.30000001192092896.
    QTest::newRow("0.3") << std::optional<double>(0.3) << QByteArray(R"({"temperature":0.3})");
    QTest::newRow("0.7") << std::optional<double>(0.7) << QByteArray(R"({"temperature":0.7})");
    QTest::newRow("none") << std::optional<double>() << QByteArray("{}");
}

void TestOllamaWire::chatBody()
{
    QFETCH(std::optional<double>, temperature);
    QFETCH(QByteArray, options);

    // The second message has characters outside ASCII, so a wrong text encoding on the way to the
    // body would show.
    const QList<OllamaChatMessage> messages{{QStringLiteral("user"), QStringLiteral("why is the sky blue?")},
                                            {QStringLiteral("user"), QStringLiteral("¿y el mar?")}};
    const QJsonObject body =
        object(ollamawire::chatRequestBody(QStringLiteral("llama3.2"), messages, temperature).toJson());
    // QJsonObject returns its keys sorted, so this list is alphabetical whatever order the body is
    // built in. A member too many fails here as well.
    QCOMPARE(body.keys(), (QStringList{"messages", "model", "options", "stream"}));
    QCOMPARE(body.value(u"model").toString(), QStringLiteral("llama3.2"));
    // Compared as a JSON value because toBool() would also give false for a member that is missing
    // or has another type.
    QCOMPARE(body.value(u"stream"), QJsonValue(false));
    QCOMPARE(QJsonDocument(body.value(u"options").toObject()).toJson(QJsonDocument::Compact), options);
    const QJsonArray sent = body.value(u"messages").toArray();
    QCOMPARE(sent.size(), 2);
    // The first message is compared as a whole object, which pins the names of its members and
    // allows no others; for the second the text is enough.
    QCOMPARE(sent.at(0).toObject(), object(R"({"role":"user","content":"why is the sky blue?"})"));
    QCOMPARE(sent.at(1).toObject().value(u"content").toString(), QStringLiteral("¿y el mar?"));
}

void TestOllamaWire::embeddingBody()
{
    // The sample request of the server's documentation, byte for byte apart from layout.
    const QByteArray body =
        ollamawire::embeddingRequestBody(QStringLiteral("all-minilm"), QStringLiteral("Why is the sky blue?"))
            .toJson();
    // Both sides are parsed first, so names, values and value types have to agree while spacing
    // does not.
    QCOMPARE(object(body), object(fixture("embed-request-single.json")));
    // Blank input is sent unchanged, as a single string.
    QCOMPARE(object(ollamawire::embeddingRequestBody(QStringLiteral("m"), QStringLiteral("  ")).toJson())
                 .value(u"input"),
             QJsonValue(QStringLiteral("  ")));
}

void TestOllamaWire::showBody()
{
    // Here the raw bytes are compared, so the request has to be compact and carry the name as its
    // one member.
    QCOMPARE(OllamaShowRequest{QStringLiteral("llava:latest")}.toJson(),
             QByteArray(R"({"name":"llava:latest"})"));
}

void TestOllamaWire::decodesServerSamples()
{
    const JsonResult<OllamaModelsResponse> tags = OllamaModelsResponse::decode(fixture("tags-response.json"));
    // The message may be evaluated even when the check holds, so error() is asked for only when
    // the result really is a failure.
    QVERIFY2(tags, qPrintable(tags ? QString() : tags.error().description()));
    QCOMPARE(tags->models.size(), 2);
    const OllamaModel& first = tags->models.at(0);
    QCOMPARE(first.name, QStringLiteral("deepseek-r1:latest"));
    // The time stays the server's own text: a QDateTime keeps milliseconds and would lose the
    // digits after .639.
    QCOMPARE(first.modifiedAt, QStringLiteral("2025-05-10T08:06:48.639712648-07:00"));
    // 4683075271 is above 4294967295, the largest unsigned 32-bit number, so a narrower type
    // anywhere on the way would change it.
    QCOMPARE(first.size, qint64(4683075271));
    // The details are optional, so their presence has to be established before the lines below
    // reach through them.
    QVERIFY(first.details);
    QCOMPARE(first.details->family, QStringLiteral("qwen2"));
    QCOMPARE(first.details->format, QStringLiteral("gguf"));
    QCOMPARE(first.details->parameterSize, QStringLiteral("7.6B"));
    // The list leaves every flag at its default; the flags are worked out from the show reply by
    // ollamawire::capabilities().
    QCOMPARE(first.capabilities, ModelCapabilities{});

    const JsonResult<OllamaShowResponse> show = OllamaShowResponse::decode(fixture("show-response.json"));
    QVERIFY(show);
    QCOMPARE(show->capabilities, (QStringList{"completion", "vision"}));
    QCOMPARE(show->details->families, QStringList{QStringLiteral("llama")});
    QCOMPARE(show->details->quantizationLevel, QStringLiteral("Q4_0"));
    QVERIFY(show->modelInfo);

    const JsonResult<OllamaChatResponse> chat =
        OllamaChatResponse::decode(fixture("chat-response-nostream.json"));
    QVERIFY(chat);
    QCOMPARE(chat->message.content, QStringLiteral("Hello! How are you today?"));
    QCOMPARE(chat->createdAt, QStringLiteral("2023-12-12T14:13:43.416799Z"));
    QVERIFY(chat->done);

    const JsonResult<OllamaEmbeddingResponse> embed =
        OllamaEmbeddingResponse::decode(fixture("embed-response-single.json"));
    QVERIFY(embed);
    // One input text gives one vector, yet the reply still nests it: the outer list has one entry
    // and the inner one ten numbers.
    QCOMPARE(embed->embeddings.size(), 1);
    QCOMPARE(embed->embeddings.at(0).size(), 10);
    QCOMPARE(embed->embeddings.at(0).at(0), 0.010071029);

    // An error body is a readable detail reply: every member is optional.
    const JsonResult<OllamaShowResponse> error =
        OllamaShowResponse::decode(fixture("error-show-model-not-found.json"));
    QVERIFY(error);
    // No list at all is kept apart from an empty list. The capabilities test depends on it, as
    // only a list that is present is written to the console.
    QVERIFY(!error->capabilities);
}

void TestOllamaWire::modelListDecoding_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");

    QTest::newRow("no models") << QByteArray(R"({"models":[]})") << true;
    QTest::newRow("nulls are absent")
        << QByteArray(R"({"models":[{"name":"a","size":null,"details":null}]})") << true;
    // An error body is refused here, unlike in the show reply, where every member is optional and
    // the same kind of body decodes.
    QTest::newRow("error body") << fixture("error-example-docs.json") << false;
    // One unusable entry fails the whole list; it is not skipped to save the others.
    QTest::newRow("entry without name") << QByteArray(R"({"models":[{"size":1}]})") << false;
    // Being optional covers only a missing or null member. A value of the wrong kind, such as 1.5
    // or "1" for the size or [] for the details, is an error and is not treated as absent.
    QTest::newRow("size with a fraction") << QByteArray(R"({"models":[{"name":"a","size":1.5}]})") << false;
    QTest::newRow("size as text") << QByteArray(R"({"models":[{"name":"a","size":"1"}]})") << false;
    QTest::newRow("details not an object")
        << QByteArray(R"({"models":[{"name":"a","details":[]}]})") << false;
    QTest::newRow("not json") << QByteArray("<html>") << false;
}

void TestOllamaWire::modelListDecoding()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    QCOMPARE(OllamaModelsResponse::decode(body).has_value(), ok);
}

void TestOllamaWire::modelJsonForms()
{
    // The fields go by position: name, modification time (unset), size, details, capabilities. The
    // size again needs more than 32 bits.
    OllamaModel m{QStringLiteral("a:latest"), std::nullopt, qint64(5000000000),
                  ModelDetails{QStringLiteral("llama"), std::nullopt, std::nullopt},
                  ModelCapabilities{true, false, true, false}};
    // Unset members are left out, not written as null, and the capabilities do not appear although
    // two of them are set in m.
    QCOMPARE(m.toJson(), object(R"({"name":"a:latest","size":5000000000,"details":{"family":"llama"}})"));

    // Capabilities take part in equality and hashing.
    OllamaModel other = m;
    QCOMPARE(other, m);
    QCOMPARE(qHash(other), qHash(m));
    other.capabilities.supportsEmbedding = true;
    QVERIFY(other != m);
    // Unequal values may share a hash in general; what is asked here is that the embedding flag
    // takes part in it.
    QVERIFY(qHash(other) != qHash(m));

    // The order is tools, vision, thinking, embedding. With alternating values, two neighbours
    // swapped in toJson() would show at once.
    const ModelCapabilities caps{false, true, false, true};
    QCOMPARE(
        caps.toJson(),
        object(
            R"({"supportsTools":false,"supportsVision":true,"supportsThinking":false,"supportsEmbedding":true})"));
    const JsonReader back(caps.toJson());
    QCOMPARE(ModelCapabilities::read(back), caps);
    // A missing flag does not show in what read() returns: the failure is recorded in the reader,
    // so a caller has to ask ok() afterwards before using the result.
    const JsonReader partial(object(R"({"supportsTools":false})"));
    ModelCapabilities::read(partial);
    QVERIFY(!partial.ok());
}

void TestOllamaWire::chatReplyDecoding_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");

    QTest::newRow("structured sample") << fixture("chat-response-structured.json") << true;
    // This row and the next two each drop one required member from an otherwise complete reply:
    // done, model, then the role inside the message.
    QTest::newRow("without done") << QByteArray(
                                         R"({"model":"m","message":{"role":"assistant","content":"hola"}})")
                                  << false;
    QTest::newRow("without model") << QByteArray(
                                          R"({"message":{"role":"assistant","content":"x"},"done":true})")
                                   << false;
    QTest::newRow("message without role")
        << QByteArray(R"({"model":"m","message":{"content":"x"},"done":true})") << false;
    // The text "true" is not converted to a boolean.
    QTest::newRow("done as text")
        << QByteArray(R"({"model":"m","message":{"role":"assistant","content":"x"},"done":"true"})") << false;
    QTest::newRow("error body") << fixture("error-chat-model-not-found.json") << false;
}

void TestOllamaWire::chatReplyDecoding()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    QCOMPARE(OllamaChatResponse::decode(body).has_value(), ok);
}

void TestOllamaWire::embeddingReplyDecoding_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");

    // A reply without vectors decodes, so code that wants the first vector has to check that there
    // is one.
    QTest::newRow("empty list") << QByteArray(R"({"model":"m","embeddings":[]})") << true;
    QTest::newRow("without model") << QByteArray(R"({"embeddings":[[1]]})") << false;
    // Each entry has to be a list itself. For [1,2] the entries are numbers, and they are not
    // taken for a single vector.
    QTest::newRow("flat list") << QByteArray(R"({"model":"m","embeddings":[1,2]})") << false;
    // One element of the wrong type fails the whole reply, even after good ones.
    QTest::newRow("text in vector") << QByteArray(R"({"model":"m","embeddings":[[1,"2"]]})") << false;
}

void TestOllamaWire::embeddingReplyDecoding()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    QCOMPARE(OllamaEmbeddingResponse::decode(body).has_value(), ok);
}

// Vision switches tools off: "completion","vision","tools" expects vision alone, while tools
// together with thinking, without vision, sets both. "completion" has no flag of its own.
void TestOllamaWire::capabilities_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<ModelCapabilities>("expected");
    QTest::addColumn<QString>("line"); // empty: no console line

    // Fields: tools, vision, thinking, embedding.
    QTest::newRow("vision with tools")
        << QByteArray(R"({"capabilities":["completion","vision","tools"]})")
        << ModelCapabilities{false, true, false, false}
        << QStringLiteral(R"(Capabilities from API: ["completion", "vision", "tools"])");
    QTest::newRow("tools with thinking")
        << QByteArray(R"({"capabilities":["completion","tools","thinking"]})")
        << ModelCapabilities{true, false, true, false}
        << QStringLiteral(R"(Capabilities from API: ["completion", "tools", "thinking"])");
    QTest::newRow("embedding only") << QByteArray(R"({"capabilities":["embedding"]})")
                                    << ModelCapabilities{false, false, false, true}
                                    << QStringLiteral(R"(Capabilities from API: ["embedding"])");
    // Names have to match exactly: no trimming, no change of case, and "embeddings" is not
    // "embedding". The console line still shows them as received.
    QTest::newRow("capital and spaces not recognised")
        << QByteArray(R"({"capabilities":["Vision"," tools","thinking ","embeddings"]})")
        << ModelCapabilities{}
        << QStringLiteral(R"(Capabilities from API: ["Vision", " tools", "thinking ", "embeddings"])");
    // An empty list and a missing one give the same flags but differ on the console: the empty
    // list is written as [], the missing one writes nothing.
    QTest::newRow("empty list") << QByteArray(R"({"capabilities":[]})") << ModelCapabilities{}
                                << QStringLiteral("Capabilities from API: []");
    QTest::newRow("error body") << fixture("error-show-model-not-found.json") << ModelCapabilities{}
                                << QString();
    QTest::newRow("server sample") << fixture("show-response.json")
                                   << ModelCapabilities{false, true, false, false}
                                   << QStringLiteral(R"(Capabilities from API: ["completion", "vision"])");
}

void TestOllamaWire::capabilities()
{
    QFETCH(QByteArray, body);
    QFETCH(ModelCapabilities, expected);
    QFETCH(QString, line);

    const JsonResult<OllamaShowResponse> response = OllamaShowResponse::decode(body);
    QVERIFY(response);
    // Capturing starts after decoding and before the call, so the lines compared below are those
    // written by capabilities().
    ConsoleCapture console;
    QCOMPARE(ollamawire::capabilities(*response), expected);
    // An empty column stands for no output at all, not for one blank line; otherwise exactly one
    // line may be written.
    QCOMPARE(console.lines(), line.isEmpty() ? QStringList() : QStringList{line});
}

void TestOllamaWire::errorDescriptions_data()
{
    QTest::addColumn<OllamaError>("error");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("text");

    // Of the three parts only the message reaches the text; the domain and the code 1 stay out of
    // it.
    QTest::newRow("network") << OllamaError::network({QStringLiteral("QNetworkReply"), 1,
                                                      QStringLiteral("Connection refused")})
                             << Kind::networkError << QStringLiteral("Error de red: Connection refused");
    // An HTTP status shares its kind with a failed connection, so only the text tells the two
    // apart.
    QTest::newRow("http status") << OllamaError::httpStatus(500) << Kind::networkError
                                 << QStringLiteral("Error de red: HTTP 500");
    const JsonDecodeError decoding{JsonDecodeError::Kind::keyNotFound,
                                   QStringLiteral("done"),
                                   {},
                                   QStringLiteral("No value associated with key \"done\"."),
                                   QStringLiteral("done")};
    // The detail comes from the decoding error's own description(), so this row fixes the prefix
    // and the joining, not the wording of the detail.
    QTest::newRow("decoding") << OllamaError::decoding(decoding) << Kind::decodingError
                              << QStringLiteral("Error decodificando respuesta: ") + decoding.description();
    QTest::newRow("invalid url") << OllamaError::invalidURL() << Kind::invalidURL
                                 << QString::fromUtf8("URL de Ollama inv\xc3\xa1lida");
    // The literal is split because a hex escape takes in every hex digit that follows: in one
    // piece, \xad and the next a would be read as a single escape, \xada. The row above needs no
    // split, as l is not a hex digit.
    QTest::newRow("empty") << OllamaError::emptyResponse() << Kind::emptyResponse
                           << QString::fromUtf8("Respuesta vac\xc3\xad"
                                                "a del modelo");
    QTest::newRow("no model") << OllamaError::modelNotConfigured() << Kind::modelNotConfigured
                              << QStringLiteral("Modelo LLM no configurado en Preferencias");
}

void TestOllamaWire::errorDescriptions()
{
    QFETCH(OllamaError, error);
    QFETCH(Kind, kind);
    QFETCH(QString, text);
    QCOMPARE(error.kind(), kind);
    QCOMPARE(error.description(), text);
}

// This main starts a QCoreApplication without a GUI. The moc output is included below because the
// class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestOllamaWire)
#include "tst_ollamawire.moc"
