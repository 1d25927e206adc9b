/*
 * Surrounds the quenda-records program with what its tests need on both sides: a fake Ollama
 * server behind it and raw HTTP calls in front of it. The fake server answers with fakeEmbedding's
 * vectors, so a test can compute the same vector itself and put it into a query through vectorText
 * and semanticQuery. ServiceProcess has a base URL once start() has read it from the program's
 * standard output, and rawRequest and rawRequestsAtOnce take that URL. Both start() and the raw
 * calls wait through QTest::qWait, which keeps the event loop running so that a fake server in the
 * test's own thread can answer meanwhile.
 */
#include "servicetesting.h"

#include "common/jsonreader.h"
#include "programenvironment.h"

#include <charconv>
#include <cmath>
#include <csignal>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <random>

namespace servicetesting {

std::vector<float> fakeEmbedding(const QString& model, const QString& text)
{
    // qHash runs with its default seed of 0, not the random seed a process gives its QHash tables,
    // so a pair of model and text gives the same vector on every call.
    std::seed_seq seed{uint(qHash(model)), uint(qHash(text)), uint(text.size())};
    std::mt19937 rng(seed);
    std::normal_distribution<double> normal;
    std::vector<float> v(vectorSize);
    double squares = 0;
    for (float& x : v) {
        x = float(normal(rng));
        // The sum takes the value already rounded to float, which is the one stored, so the
        // division below fits the stored numbers. Components 3 and 4 would have squares 25 and
        // become 0.6 and 0.8.
        squares += double(x) * x;
    }
    for (float& x : v)
        x = float(x / std::sqrt(squares));
    return v;
}

QString vectorText(const std::vector<float>& vector)
{
    QString out;
    for (std::size_t i = 0; i < vector.size(); ++i) {
        // The shortest text of a double takes at most 24 characters, and to_chars writes no
        // terminating zero, which is why the length is taken from end.
        char buffer[32];
        const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, double(vector[i]));
        if (i > 0)
            out += QLatin1Char(',');
        out += QString::fromLatin1(buffer, end - buffer);
    }
    return out;
}

QString semanticQuery(const std::vector<float>& vector, const QString& conditions)
{
    // The dot product of two unit vectors lies between -1 and 1, and (d + 1) * 50 maps it to 0 to
    // 100: 0.5 gives 75. GREATEST and LEAST catch a rounding error past either end.
    QString sql = QStringLiteral("select name,profession,email,summarizedText,invitationMail,jsonCVData,"
                                 "GREATEST(0, LEAST(100, (dot_product(vector, JSON_ARRAY_PACK('[") +
                  vectorText(vector) + QStringLiteral("]')) + 1) * 50)) AS score from curriculums");
    // The condition text brings its own leading space; without it "where" would run into the first
    // word.
    if (!conditions.isEmpty())
        sql += QStringLiteral(" where") + conditions;
    return sql + QStringLiteral(" ORDER BY score DESC LIMIT 5");
}

QString structuredQuery(const QString& conditions)
{
    // With no vector to rank by, each row scores 100.0. The columns are those of semanticQuery,
    // but there is no order and no limit, so every matching row comes back.
    QString sql =
        QStringLiteral("select name,profession,email,summarizedText,invitationMail,jsonCVData,100.0 as score "
                       "from curriculums");
    if (!conditions.isEmpty())
        sql += QStringLiteral(" where") + conditions;
    return sql;
}

DBRecord sampleRecord(const QString& email, const QString& gender, const QStringList& techSkills,
                      const QStringList& languages, const QString& profession)
{
    const JSONCVData cv{gender, {QStringLiteral("Trabajo en equipo")}, techSkills, languages};
    return DBRecord{QStringLiteral("Candidata ") + email.section(QLatin1Char('@'), 0, 0),
                    profession,
                    email,
                    QStringLiteral("Resumen de ") + email,
                    QStringLiteral("Estimada candidata: le invitamos a una entrevista."),
                    cv.description(),
                    std::nullopt};
}

FakeOllama::FakeOllama()
{
    // The handler holds this object's address and reads m_down at each request, so setDown works
    // between two requests and the object must stay where it was built.
    m_server.route("POST", "/api/embed", [this](const FakeRequest& request) {
        if (m_down)
            return FakeReply::cut();
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        const QJsonValue model = body.value(QStringLiteral("model"));
        const QJsonValue input = body.value(QStringLiteral("input"));
        // As the real server: one text as a string, or several as an array of strings.
        QStringList inputs;
        if (input.isString())
            inputs.append(input.toString());
        // toArray() of a string is empty, so the single text added above is not added twice. A
        // missing input also passes through here and is refused below, as inputs stays empty.
        for (const QJsonValue& item : input.toArray()) {
            if (!item.isString())
                return FakeReply::json(400, R"({"error":"bad request"})");
            inputs.append(item.toString());
        }
        if (!model.isString() || inputs.isEmpty())
            return FakeReply::json(400, R"({"error":"bad request"})");
        QJsonArray embeddings;
        for (const QString& text : std::as_const(inputs)) {
            QJsonArray vector;
            for (const float x : fakeEmbedding(model.toString(), text))
                vector.append(double(x));
            embeddings.append(vector);
        }
        const QJsonObject reply{{QStringLiteral("model"), model}, {QStringLiteral("embeddings"), embeddings}};
        return FakeReply::json(200, QJsonDocument(reply).toJson(QJsonDocument::Compact));
    });
}

int FakeOllama::embedRequests() const
{
    return int(m_server.requestsTo("POST", "/api/embed").size());
}

QList<int> FakeOllama::inputsPerRequest() const
{
    QList<int> counts;
    for (const FakeRequest& r : m_server.requestsTo("POST", "/api/embed")) {
        // An array counts its items and anything else counts as one text, so a string and an array
        // of one string both give 1.
        const QJsonValue input = QJsonDocument::fromJson(r.body).object().value(QStringLiteral("input"));
        counts.append(input.isArray() ? int(input.toArray().size()) : 1);
    }
    return counts;
}

QStringList FakeOllama::modelsAsked() const
{
    QStringList models;
    for (const FakeRequest& r : m_server.requestsTo("POST", "/api/embed")) {
        const QJsonObject body = QJsonDocument::fromJson(r.body).object();
        const QJsonValue input = body.value(QStringLiteral("input"));
        const qsizetype texts = input.isArray() ? input.toArray().size() : 1;
        // The model is repeated for each text: a request with three texts for "m" adds "m" three
        // times, which keeps the list as long as the sum of inputsPerRequest().
        for (qsizetype i = 0; i < texts; ++i)
            models.append(body.value(QStringLiteral("model")).toString());
    }
    return models;
}

QString ServiceProcess::binary()
{
    return QStringLiteral(QUENDA_BIN_DIR "/quenda-records");
}

ServiceProcess::ServiceProcess(QString databasePath)
    : m_databasePath(std::move(databasePath))
{
    m_process.setProgram(binary());
    // Standard error stays apart so that log lines cannot mix with the output in which start()
    // looks for the address.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    setEnvironmentToken(serviceToken);
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process,
                     [this] { m_output += m_process.readAllStandardOutput(); });
}

void ServiceProcess::setEnvironmentToken(const QByteArray& token)
{
    QProcessEnvironment environment = environmentWithoutProgramVariables();
    if (!token.isEmpty())
        environment.insert(QStringLiteral("QUENDA_RECORDS_TOKEN"), QString::fromLatin1(token));
    m_process.setProcessEnvironment(environment);
}

ServiceProcess::~ServiceProcess()
{
    // Waiting for the end keeps a test's temporary folder from being removed under a service that
    // still has its database open.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool ServiceProcess::start(const QStringList& extraArguments)
{
    // A restart gets a new port, so the "Listening on" line of the run before must not be found
    // again.
    m_output.clear();
    m_baseUrl.clear();
    // --exit-on-stdin-eof: a test that crashes takes its service with it.
    m_process.setArguments(QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                                       QStringLiteral("--db"), m_databasePath,
                                       QStringLiteral("--exit-on-stdin-eof")} +
                           extraArguments);
    m_process.start();
    if (!m_process.waitForStarted(5000))
        return false;
    QElapsedTimer clock;
    clock.start();
    // The state is checked too, so a program that exits at once, for instance over a refused
    // option, fails the start without the ten seconds being waited out.
    while (clock.elapsed() < 10000 && m_process.state() == QProcess::Running) {
        for (const QString& line : outputLines()) {
            if (line.startsWith(u"Listening on ")) {
                // 13 is the length of "Listening on "; what follows is the URL.
                m_baseUrl = line.mid(13);
                return true;
            }
        }
        QTest::qWait(5);
    }
    qWarning("quenda-records did not start: %s", m_process.readAllStandardError().constData());
    return false;
}

QStringList ServiceProcess::outputLines()
{
    m_output += m_process.readAllStandardOutput();
    QStringList lines = QString::fromUtf8(m_output).split(QLatin1Char('\n'));
    // Text ending in a line break splits into an empty last piece, "a\nb\n" into "a", "b" and "",
    // which is no line of output.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

int ServiceProcess::terminate()
{
    // A service that has already ended is not signalled; its own exit is reported, so a test can
    // also ask after the program stopped by itself.
    if (m_process.state() == QProcess::NotRunning)
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    m_process.terminate();
    if (!m_process.waitForFinished(10000))
        return -1;
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

// Ends the service with no chance to clean up. Call it while the service runs: processId() is 0
// otherwise, and a signal to 0 goes to the caller's own process group.
void ServiceProcess::kill()
{
    ::kill(pid_t(m_process.processId()), SIGKILL);
    m_process.waitForFinished(5000);
}

namespace {

QNetworkReply* sendRaw(QNetworkAccessManager& network, const QString& baseUrl, const RawCall& call,
                       const QByteArray& authorization)
{
    QNetworkRequest request(QUrl(baseUrl + call.path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (!authorization.isEmpty())
        request.setRawHeader("Authorization", authorization);
    return network.sendCustomRequest(request, call.method, call.body);
}

RawReply rawReplyOf(QNetworkReply* reply)
{
    RawReply out;
    // Without an HTTP reply the attribute is missing and toInt() gives 0, which is how the callers
    // and the check below tell a transport failure from an answer.
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = reply->readAll();
    out.allow = reply->rawHeader("Allow");
    out.wwwAuthenticate = reply->rawHeader("WWW-Authenticate");
    if (out.status == 0)
        out.errorText = reply->errorString();
    delete reply;
    return out;
}

} // namespace

RawReply rawRequest(const QString& baseUrl, const QByteArray& method, const QString& path,
                    const QByteArray& body, const QByteArray& authorization)
{
    return rawRequestsAtOnce(baseUrl, {RawCall{method, path, body}}, authorization).first();
}

QList<RawReply> rawRequestsAtOnce(const QString& baseUrl, const QList<RawCall>& calls,
                                  const QByteArray& authorization)
{
    QNetworkAccessManager network;
    QList<QNetworkReply*> replies;
    for (const RawCall& call : calls)
        replies.append(sendRaw(network, baseUrl, call, authorization));
    QElapsedTimer clock;
    clock.start();
    auto allFinished = [&replies] {
        return std::all_of(replies.cbegin(), replies.cend(),
                           [](QNetworkReply* r) { return r->isFinished(); });
    };
    // Past 20 seconds the replies are taken as they are, so one that hangs ends the wait and not
    // the test run.
    while (!allFinished() && clock.elapsed() < 20000)
        QTest::qWait(2);
    QList<RawReply> out;
    for (QNetworkReply* reply : replies)
        out.append(rawReplyOf(reply));
    return out;
}

qint64 processMemoryKiB(qint64 pid, const char* field)
{
    QFile status(pid ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The colon makes the name match whole. A line such as "VmHWM:   12345 kB" then leaves "12345
    // kB" after trimming, whose first word is the figure.
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

} // namespace servicetesting
