#pragma once

#include <QString>

class QPdfDocument;

// The résumé's plain text as the model gets it: the pages' text in page order, joined
// with no separator, passed through cleanResumeText. A page without text (a scan)
// contributes nothing.
QString extractResumeText(QPdfDocument& document);

// The fixed character filter applied to every résumé text before it goes into a prompt.
// Keeps Spanish letters, digits, a few marks and single line breaks; drops the rest.
QString cleanResumeText(const QString& text);
