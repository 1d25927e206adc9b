#pragma once

#include "httpreply.h"

#include <chrono>
#include <QByteArray>
#include <QString>

class RecordStorage;
class RecordSearch;

// The service's calls, each turning a request into its reply. They block on the
// database, so they run on worker threads; every JSON shape comes from the records
// library that the client decodes with.
class RecordsApi
{
public:
    // `embeddingModel`: the model whose vectors the searches compare (empty: none); the
    // search replies count the résumés still waiting for one.
    RecordsApi(RecordStorage& database, RecordSearch& search, QString embeddingModel = {});

    HttpReply list() const;
    // The same bytes streamed as the rows are read, for a list of any length.
    HttpReply listStreamed() const;
    HttpReply file(const QString& email) const;
    HttpReply insert(const QByteArray& body) const;
    HttpReply remove(const QString& email) const;
    // `arrived`: when the request reached the service; the search's time limit runs from it,
    // and a long answer is streamed within it (every refusal comes before the headers).
    HttpReply search(const QByteArray& body,
                     std::chrono::steady_clock::time_point arrived = std::chrono::steady_clock::now()) const;

private:
    RecordStorage& m_database;
    RecordSearch& m_search;
    QString m_embeddingModel;
};
