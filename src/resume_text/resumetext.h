#pragma once

#include <QString>
#include <QStringList>

class QPdfDocument;

// The résumé's plain text as the model gets it: the pages' text in page order, with a
// line break between two pages unless the first already ends in one, passed through
// cleanResumeText. A page without text (a scan) contributes nothing.
QString extractResumeText(QPdfDocument& document);

// One page's own text as the PDF holds it, with plain line feeds, before the filter.
QString resumePageText(QPdfDocument& document, int page);

// The pages' texts in order, with a line break between two pages unless the first
// already ends in one.
QString joinResumePages(const QStringList& pageTexts);

// Whether a cleaned text holds anything to read (a letter or a digit). An image-only
// PDF gives none, and the model would then answer with its own example candidate.
bool holdsResumeText(const QString& cleanedText);

// The fixed character filter applied to every résumé text before it goes into a prompt.
// Keeps Spanish letters, digits, a few marks and single line breaks; drops the rest.
QString cleanResumeText(const QString& text);
