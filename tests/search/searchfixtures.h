#pragma once

#include "records/queryresult.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Search replies as the records service sends them, for the pane's tests, screenshots
// and benchmark.

// POST /curriculums/search body: {"sql": ..., "result": [...]}.
QByteArray searchReplyBody(const QList<QueryResult>& rows, const QString& sql = QStringLiteral("select"));

// Six candidates with accents, skills, languages, summaries and letters; scores 100.
QList<QueryResult> sampleResults();

// `count` rows of the size of real ones (a 60-word summary, a 140-word letter, a dozen
// skills and languages), numbered; scores 100.
QList<QueryResult> numberedResults(int count);
