#pragma once

#include "records/identifiablesearchresponse.h"
#include "records_client/apirequest.h"
#include "search/searchcriteria.h"

#include <chrono>
#include <memory>
#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QStringList>

// What the search pane holds and does, apart from its widgets: the criteria, the
// last reply, and the two buttons. Lives on the GUI thread.
//
// "Buscar" reads the criteria at the press. With no free text it sends the structured
// query on the next turn of the event loop; otherwise it starts the semantic search
// there, which reads the free text as it starts, asks a new OllamaService (settings
// as they are then) for the text's embedding and sends the ranked query. A reply
// replaces `results` whole; any failure leaves it as it was, with a console line.
// Nothing is cancelled and searches may overlap: the reply that lands last is shown.
class SearchController : public QObject
{
    Q_OBJECT
public:
    // `api` sends the searches; without one every search fails. The embedding clients
    // of the semantic searches use `embeddingNetwork`, which outlives the controller.
    SearchController(APIRequest* api, QNetworkAccessManager* embeddingNetwork, QObject* parent = nullptr);
    ~SearchController() override;

    Gender genderRequired() const { return m_criteria.genderRequired; }
    const QStringList& techSkillsRequiredTokens() const { return m_criteria.techSkillsRequiredTokens; }
    const QStringList& softSkillsRequiredTokens() const { return m_criteria.softSkillsRequiredTokens; }
    const QStringList& languagesRequiredTokens() const { return m_criteria.languagesRequiredTokens; }
    const QString& freeTextSearchString() const { return m_criteria.freeTextSearchString; }
    const SearchCriteria& criteria() const { return m_criteria; }
    // The last reply, or null before the first one and after clear().
    const std::shared_ptr<IdentifiableSearchResponse>& results() const { return m_results; }
    // Whether the last reply came from the semantic search, which ranks only the
    // résumés that have a vector.
    bool resultsRankedByMeaning() const { return m_resultsRankedByMeaning; }
    APIRequest* api() const { return m_api; }

    void setGenderRequired(Gender gender);
    void setTechSkillsRequiredTokens(const QStringList& tokens);
    void setSoftSkillsRequiredTokens(const QStringList& tokens);
    void setLanguagesRequiredTokens(const QStringList& tokens);
    void setFreeTextSearchString(const QString& text);

    // "Buscar". Returns at once; the reply lands later.
    void search();
    // "Limpiar": criteria back to their start and no results. A search under way
    // still shows its reply when it lands.
    void clear();

    // Time-out of the embedding requests; tests shorten it.
    void setEmbeddingTimeout(std::chrono::milliseconds timeout) { m_embeddingTimeout = timeout; }

Q_SIGNALS:
    void genderRequiredChanged(Gender gender);
    void techSkillsRequiredTokensChanged(const QStringList& tokens);
    void softSkillsRequiredTokensChanged(const QStringList& tokens);
    void languagesRequiredTokensChanged(const QStringList& tokens);
    void freeTextSearchStringChanged(const QString& text);
    void resultsChanged();

private:
    void send(const QString& sql, bool byMeaning);
    QCoro::Task<> searchByMeaning(QStringList conditions);
    void setResults(std::shared_ptr<IdentifiableSearchResponse> results, bool byMeaning = false);

    QPointer<APIRequest> m_api;
    QPointer<QNetworkAccessManager> m_embeddingNetwork;
    std::chrono::milliseconds m_embeddingTimeout;
    SearchCriteria m_criteria;
    std::shared_ptr<IdentifiableSearchResponse> m_results;
    bool m_resultsRankedByMeaning = false;
};
