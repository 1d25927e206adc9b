#pragma once

#include "httpreply.h"

#include <QByteArray>
#include <QString>

class RecordDatabase;
class SearchEngine;

// The service's calls, each turning a request into its reply. They block on the
// database, so they run on worker threads; every JSON shape comes from the records
// library that the client decodes with.
class RecordsApi
{
public:
    RecordsApi(RecordDatabase& database, SearchEngine& search);

    HttpReply list() const;
    HttpReply file(const QString& email) const;
    HttpReply insert(const QByteArray& body) const;
    HttpReply remove(const QString& email) const;
    HttpReply search(const QByteArray& body) const;

private:
    RecordDatabase& m_database;
    SearchEngine& m_search;
};
