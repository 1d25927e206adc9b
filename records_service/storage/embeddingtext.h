#pragma once

#include <QString>

// The text a résumé's vector is made from: its profession, summary, skills and
// languages, one labelled line each, empty parts left out. `jsonCVData` is the CV
// data JSON text as stored.
QString embeddingText(const QString& profession, const QString& summarizedText, const QString& jsonCVData);
