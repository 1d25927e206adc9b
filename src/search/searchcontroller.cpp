/*
 * Turns the criteria held here into one SQL query for each search and the reply into the results
 * shown. The structured query goes straight to send(); the semantic one first awaits an embedding
 * in searchByMeaning(), which then calls send() too. Replies and clear() both end in setResults(),
 * the one place that changes the results and their ranking flag. Code that resumes after a request
 * checks a QPointer before it touches the controller, which may be gone by then.
 */
#include "searchcontroller.h"

#include "common/console.h"
#include "llm_client/ollamaservice.h"
#include "records_client/apirequest.h"
#include "search/searchquery.h"

namespace {

const QString noRecordsLine = QStringLiteral("Failure! No records returned");
const QString embeddingErrorPrefix = QStringLiteral("❌ Error generating embedding: ");

// A vector SQL cannot spell fails like a reply that does not decode.
OllamaError unusableVector()
{
    JsonDecodeError error;
    error.kind = JsonDecodeError::Kind::dataCorrupted;
    error.context = QStringLiteral("The embedding holds a number that is not finite");
    error.codingPath = QStringLiteral("embeddings[0]");
    return OllamaError::decoding(std::move(error));
}

} // namespace

SearchController::SearchController(APIRequest* api, QNetworkAccessManager* embeddingNetwork, QObject* parent)
    : QObject(parent)
    , m_api(api)
    , m_embeddingNetwork(embeddingNetwork)
    , m_embeddingTimeout(OllamaService::defaultRequestTimeout)
{}

SearchController::~SearchController() = default;

// Like the setters below, returns early on an equal value, so a listener that writes back the
// value it was just told does not start a loop of signals.
void SearchController::setGenderRequired(Gender gender)
{
    if (gender == m_criteria.genderRequired)
        return;
    m_criteria.genderRequired = gender;
    Q_EMIT genderRequiredChanged(gender);
}

// The comparison heeds order: the same tokens rearranged count as a change and are announced.
void SearchController::setTechSkillsRequiredTokens(const QStringList& tokens)
{
    if (tokens == m_criteria.techSkillsRequiredTokens)
        return;
    m_criteria.techSkillsRequiredTokens = tokens;
    Q_EMIT techSkillsRequiredTokensChanged(tokens);
}

void SearchController::setSoftSkillsRequiredTokens(const QStringList& tokens)
{
    if (tokens == m_criteria.softSkillsRequiredTokens)
        return;
    m_criteria.softSkillsRequiredTokens = tokens;
    Q_EMIT softSkillsRequiredTokensChanged(tokens);
}

void SearchController::setLanguagesRequiredTokens(const QStringList& tokens)
{
    if (tokens == m_criteria.languagesRequiredTokens)
        return;
    m_criteria.languagesRequiredTokens = tokens;
    Q_EMIT languagesRequiredTokensChanged(tokens);
}

void SearchController::setFreeTextSearchString(const QString& text)
{
    if (text == m_criteria.freeTextSearchString)
        return;
    m_criteria.freeTextSearchString = text;
    Q_EMIT freeTextSearchStringChanged(text);
}

void SearchController::search()
{
    // Built before the call is queued, so token or gender edits made after the press do not reach
    // this search.
    QStringList conditions = conditionList(m_criteria);
    if (!m_criteria.isSemantic()) {
        const QString sql = structuredQueryText(conditions);
        // With `this` as the context object, Qt drops the queued call if the controller is
        // destroyed first.
        QMetaObject::invokeMethod(
            this, [this, sql] { send(sql, false); }, Qt::QueuedConnection);
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, conditions = std::move(conditions)] {
            // Not awaited: the task runs on by itself and lands through setResults.
            QCoro::Task<> task = searchByMeaning(conditions);
            Q_UNUSED(task);
        },
        Qt::QueuedConnection);
}

void SearchController::clear()
{
    // Going through the setters makes each criterion that really changes emit its signal, and
    // leaves the others silent.
    setGenderRequired(Gender::any);
    setTechSkillsRequiredTokens({});
    setSoftSkillsRequiredTokens({});
    setLanguagesRequiredTokens({});
    setFreeTextSearchString({});
    setResults(nullptr);
}

void SearchController::send(const QString& sql, bool byMeaning)
{
    if (!m_api) {
        console::line(noRecordsLine);
        return;
    }
    const QPointer<SearchController> self(this);
    m_api->searchResumes(
        sql, [self, byMeaning](tl::expected<std::shared_ptr<IdentifiableSearchResponse>, APIError> reply) {
            if (!self)
                return;
            if (!reply) {
                console::line(noRecordsLine);
                return;
            }
            // The flag travels with the request: the criteria may have changed kind by the time
            // the reply lands.
            self->setResults(std::move(*reply), byMeaning);
        });
}

// `conditions` is taken by value because the coroutine outlives the lambda that starts it.
QCoro::Task<> SearchController::searchByMeaning(QStringList conditions)
{
    const QPointer<SearchController> self(this);
    if (!m_embeddingNetwork) {
        console::line(embeddingErrorPrefix +
                      OllamaError::network({QStringLiteral("QNetworkAccessManager"), 0,
                                            QStringLiteral("No network access for the embedding request")})
                          .description());
        co_return;
    }
    // A client of its own, reading the server address and embedding model now.
    OllamaService ollama(m_embeddingNetwork);
    ollama.setRequestTimeout(m_embeddingTimeout);
    const QString text = m_criteria.freeTextSearchString;
    // The task has a name for the same reason as the awaited futures in readResumeText. `ollama`
    // and `text` live in the coroutine's frame, so they last through the wait.
    QCoro::Task<tl::expected<QList<double>, OllamaError>> embedding = ollama.generateEmbedding(text);
    const tl::expected<QList<double>, OllamaError> vector = co_await embedding;
    if (!self)
        co_return;
    if (!vector) {
        console::line(embeddingErrorPrefix + vector.error().description());
        co_return;
    }
    const std::optional<QString> sql = semanticQueryText(*vector, conditions);
    if (!sql) {
        console::line(embeddingErrorPrefix + unusableVector().description());
        co_return;
    }
    send(*sql, true);
}

void SearchController::setResults(std::shared_ptr<IdentifiableSearchResponse> results, bool byMeaning)
{
    // Null over null is no change. A reply is announced even when it equals the last one, since
    // contents are not compared.
    if (!results && !m_results)
        return;
    m_results = std::move(results);
    // Tests the member, as `results` has been moved from; null results clear the flag whatever
    // `byMeaning` says.
    m_resultsRankedByMeaning = m_results && byMeaning;
    Q_EMIT resultsChanged();
}
