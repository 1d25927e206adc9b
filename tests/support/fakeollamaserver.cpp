/*
 * Plays an Ollama server on top of the scripted HTTP server, building its replies from captured
 * ones so that their fields keep the real shape. The constructor makes answer the fallback of
 * m_http, and answer sends each request on by endpoint and method. For show, chat and embed, a
 * reply queued for the model comes first and is used once; after that the catalogue in m_models, a
 * chat handler or computed vectors decide. The static builders make the same replies for tests
 * that want to queue them, changed or delayed.
 */
#include "fakeollamaserver.h"

#include <cmath>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace {

// A reply the real server gave, as captured in the shared fixtures.
QJsonObject captured(const QString& name)
{
    // The directory is a string literal set at build time. A missing or malformed capture ends the
    // program through qFatal, so a test can't go on with an empty reply.
    QFile file(QStringLiteral(QUENDA_FIXTURES_DIR "/ollama/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("the fake Ollama server has no captured reply %s", qPrintable(file.fileName()));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        qFatal("the captured reply %s is not a JSON object", qPrintable(file.fileName()));
    return doc.object();
}

// This getter and the four after it read their file on first use and keep the parsed object for
// the whole run. Callers change copies, never the shared one.
const QJsonObject& capturedTags()
{
    static const QJsonObject tags = captured(QStringLiteral("tags-response.json"));
    return tags;
}

const QJsonObject& capturedShow()
{
    static const QJsonObject show = captured(QStringLiteral("show-response.json"));
    return show;
}

const QJsonObject& capturedChat()
{
    static const QJsonObject chat = captured(QStringLiteral("chat-response-nostream.json"));
    return chat;
}

const QJsonObject& capturedStructuredChat()
{
    static const QJsonObject chat = captured(QStringLiteral("chat-response-structured.json"));
    return chat;
}

const QJsonObject& capturedEmbed()
{
    static const QJsonObject embed = captured(QStringLiteral("embed-response-single.json"));
    return embed;
}

// The reply comes by value, so the capture stays as it was. The nested message is a copy as well
// and has to be inserted again after the change.
QJsonObject withContent(QJsonObject reply, const QString& model, const QString& content)
{
    reply.insert(QStringLiteral("model"), model);
    QJsonObject message = reply.value(QStringLiteral("message")).toObject();
    message.insert(QStringLiteral("content"), content);
    reply.insert(QStringLiteral("message"), message);
    return reply;
}

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

FakeReply notFound(const QString& model)
{
    return FakeOllamaServer::errorReply(404,
                                        QStringLiteral("model '") + model + QStringLiteral("' not found"));
}

// FNV-1a over UTF-8, stable across runs and builds.
quint32 stableHash(const QString& word)
{
    quint32 h = 2166136261u;
    for (const char c : word.toUtf8()) {
        // The cast keeps bytes from 0x80 up, as in "é", from being sign-extended where char is
        // signed, which would give other hashes there. The product below wraps at 32 bits, as the
        // hash intends.
        h ^= quint8(c);
        h *= 16777619u;
    }
    return h;
}

} // namespace

FakeOllamaServer::FakeOllamaServer(QObject* parent)
    : QObject(parent)
{
    m_http.setFallback([this](const FakeRequest& request) { return answer(request); });
}

bool FakeOllamaServer::listen()
{
    return m_http.listen();
}

QString FakeOllamaServer::baseUrl() const
{
    return m_http.baseUrl();
}

// Order matters: the tags list follows it, and of two models with the same name show answers for
// the first.
void FakeOllamaServer::addModel(const Model& model)
{
    m_models.append(model);
}

void FakeOllamaServer::addModel(const QString& name, const std::optional<QStringList>& capabilities,
                                int showDelayMs)
{
    Model m;
    m.name = name;
    m.capabilities = capabilities;
    m.showDelayMs = showDelayMs;
    addModel(m);
}

// Empties the catalogue only; replies already queued for a model are still given.
void FakeOllamaServer::clearModels()
{
    m_models.clear();
}

// The queue goes by the name exactly as the client sends it, and the model needn't be in the
// catalogue. The chat and embed queues work the same way.
void FakeOllamaServer::enqueueShow(const QString& model, const FakeReply& reply)
{
    m_showQueues[model].append(reply);
}

void FakeOllamaServer::enqueueChat(const QString& model, const FakeReply& reply)
{
    m_chatQueues[model].append(reply);
}

void FakeOllamaServer::enqueueChatContent(const QString& model, const QString& content, int delayMs)
{
    enqueueChat(model, chatReply(model, content).after(delayMs));
}

void FakeOllamaServer::enqueueEmbed(const QString& model, const FakeReply& reply)
{
    m_embedQueues[model].append(reply);
}

// Compares the path after endpointOf, so a request to "//api/chat" counts as "/api/chat". The
// method plays no part.
QList<FakeRequest> FakeOllamaServer::requestsTo(const QByteArray& endpoint) const
{
    QList<FakeRequest> out;
    for (const FakeRequest& r : m_http.requests()) {
        if (endpointOf(r.path) == endpoint)
            out.append(r);
    }
    return out;
}

// A body that isn't a JSON object gives an empty object instead of being skipped, so positions
// match those of requestsTo.
QList<QJsonObject> FakeOllamaServer::requestBodies(const QByteArray& endpoint) const
{
    QList<QJsonObject> out;
    for (const FakeRequest& r : requestsTo(endpoint))
        out.append(QJsonDocument::fromJson(r.body).object());
    return out;
}

// The captured list needs at least one model, because its first entry is the template for all the
// others. Fields not set here, at the top level too, keep their captured values.
QByteArray FakeOllamaServer::tagsBody(const QList<Model>& models)
{
    // Each entry is the first one the real server listed, with the catalogue's own name,
    // size and details.
    const QJsonObject captured = capturedTags().value(QStringLiteral("models")).toArray().first().toObject();
    QJsonArray list;
    for (const Model& m : models) {
        QJsonObject entry = captured;
        entry.insert(QStringLiteral("name"), m.name);
        entry.insert(QStringLiteral("model"), m.name);
        entry.insert(QStringLiteral("size"), m.size);
        QJsonObject details = entry.value(QStringLiteral("details")).toObject();
        details.insert(QStringLiteral("family"), m.family);
        details.insert(QStringLiteral("families"), QJsonArray{m.family});
        details.insert(QStringLiteral("parameter_size"), m.parameterSize);
        entry.insert(QStringLiteral("details"), details);
        list.append(entry);
    }
    QJsonObject tags = capturedTags();
    tags.insert(QStringLiteral("models"), list);
    return compact(tags);
}

FakeReply FakeOllamaServer::showReply(const std::optional<QStringList>& capabilities)
{
    QJsonObject o = capturedShow();
    // No value removes the key, as if the server didn't report capabilities; an empty list is sent
    // as [] and says that there are none.
    if (capabilities)
        o.insert(QStringLiteral("capabilities"), QJsonArray::fromStringList(*capabilities));
    else
        o.remove(QStringLiteral("capabilities"));
    return FakeReply::json(200, compact(o));
}

FakeReply FakeOllamaServer::chatReply(const QString& model, const QString& content)
{
    return FakeReply::json(200, compact(withContent(capturedChat(), model, content)));
}

FakeReply FakeOllamaServer::capturedChatReply(const QJsonObject& request)
{
    // The real server names the model it was asked for.
    const bool structured = request.contains(QStringLiteral("format"));
    // The presence of "format" decides, whatever its value.
    QJsonObject reply = structured ? capturedStructuredChat() : capturedChat();
    reply.insert(QStringLiteral("model"), request.value(QStringLiteral("model")));
    return FakeReply::json(200, compact(reply));
}

// Writes one array per vector, in the order given, so a client can pair them with its inputs.
FakeReply FakeOllamaServer::embedReply(const QString& model, const QList<QList<double>>& vectors)
{
    QJsonArray list;
    for (const QList<double>& v : vectors) {
        QJsonArray numbers;
        for (const double d : v)
            numbers.append(d);
        list.append(numbers);
    }
    QJsonObject reply = capturedEmbed();
    reply.insert(QStringLiteral("model"), model);
    reply.insert(QStringLiteral("embeddings"), list);
    return FakeReply::json(200, compact(reply));
}

FakeReply FakeOllamaServer::errorReply(int status, const QString& message)
{
    return FakeReply::json(status, compact(QJsonObject{{QStringLiteral("error"), message}}));
}

// Counts words into hashed slots and scales the result to length 1, so texts that share words come
// out similar. "Qt qt C++" becomes qt, qt and c: counts 2 and 1, or about 0.894 and 0.447 after
// division by the root of 5, if the two words fall in different slots.
QList<double> FakeOllamaServer::deterministicEmbedding(const QString& text, int dimensions)
{
    // At least one dimension, or the modulo below would divide by zero.
    QList<double> v(qMax(dimensions, 1), 0.0);
    static const QRegularExpression separators(QStringLiteral("[^\\w]+"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    const QStringList words = text.toLower().split(separators, Qt::SkipEmptyParts);
    for (const QString& w : words)
        v[qsizetype(stableHash(w) % quint32(v.size()))] += 1.0;
    double norm = 0;
    for (const double d : std::as_const(v))
        norm += d * d;
    // A text without words keeps its zero vector, which can't be scaled.
    if (norm > 0) {
        norm = std::sqrt(norm);
        for (double& d : v)
            d /= norm;
    }
    return v;
}

QByteArray FakeOllamaServer::endpointOf(const QByteArray& path)
{
    qsizetype slashes = 0;
    while (slashes < path.size() && path.at(slashes) == '/')
        ++slashes;
    // Keeps the last of the leading slashes: "//api/tags" has two, so the cut at 1 gives
    // "/api/tags". This serves clients that join a base URL ending in a slash with an absolute
    // path.
    return slashes > 1 ? path.mid(slashes - 1) : path;
}

FakeReply FakeOllamaServer::answer(const FakeRequest& request)
{
    const QByteArray endpoint = endpointOf(request.path);
    // A body that can't be parsed becomes an empty object, so the model name is then empty too.
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    if (endpoint == "/api/tags" && request.method == "GET")
        return FakeReply::json(200, tagsBody(m_models));
    if (endpoint == "/api/show" && request.method == "POST")
        return answerShow(body);
    if (endpoint == "/api/chat" && request.method == "POST")
        return answerChat(body);
    if (endpoint == "/api/embed" && request.method == "POST")
        return answerEmbed(body);
    // Reached only when the method didn't fit above, so a known endpoint gives 405 and an unknown
    // one 404.
    if (endpoint == "/api/tags" || endpoint == "/api/show" || endpoint == "/api/chat" ||
        endpoint == "/api/embed")
        return FakeReply::text(405, "405 method not allowed");
    return FakeReply::text(404, "404 page not found");
}

FakeReply FakeOllamaServer::answerShow(const QJsonObject& body)
{
    // The real server takes "model" and still accepts the older "name".
    const QString name = body.contains(QStringLiteral("model"))
                             ? body.value(QStringLiteral("model")).toString()
                             : body.value(QStringLiteral("name")).toString();
    if (auto q = m_showQueues.find(name); q != m_showQueues.end() && !q->isEmpty())
        return q->takeFirst();
    // Names must match exactly, tag included: "m" doesn't find a model listed as "m:latest".
    for (const Model& m : std::as_const(m_models)) {
        if (m.name == name)
            return showReply(m.capabilities).after(m.showDelayMs);
    }
    // The real server reports the name with the tag it looked for.
    return notFound(name.contains(QLatin1Char(':')) ? name : name + QStringLiteral(":latest"));
}

FakeReply FakeOllamaServer::answerChat(const QJsonObject& body)
{
    const QString model = body.value(QStringLiteral("model")).toString();
    if (auto q = m_chatQueues.find(model); q != m_chatQueues.end() && !q->isEmpty())
        return q->takeFirst();
    // The handler takes over before the catalogue is searched, so it also gets requests for models
    // that were never added.
    if (m_chatHandler)
        return m_chatHandler(body);
    for (const Model& m : std::as_const(m_models)) {
        if (m.name == model)
            return capturedChatReply(body);
    }
    return notFound(model);
}

// The catalogue isn't consulted here: with nothing queued, an unknown model gets vectors too,
// unlike in show and chat.
FakeReply FakeOllamaServer::answerEmbed(const QJsonObject& body)
{
    const QString model = body.value(QStringLiteral("model")).toString();
    if (auto q = m_embedQueues.find(model); q != m_embedQueues.end() && !q->isEmpty())
        return q->takeFirst();
    const QJsonValue input = body.value(QStringLiteral("input"));
    QStringList texts;
    // Input may be one string or an array. An empty array gives no vectors, while a missing input
    // counts as one empty text and gives one.
    if (input.isArray()) {
        const QJsonArray items = input.toArray();
        for (const QJsonValue& item : items)
            texts.append(item.toString());
    } else {
        texts.append(input.toString());
    }
    QList<QList<double>> vectors;
    for (const QString& t : std::as_const(texts))
        vectors.append(m_embedding ? m_embedding(model, t) : deterministicEmbedding(t, m_dimensions));
    return embedReply(model, vectors);
}
