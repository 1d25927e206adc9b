#pragma once

#include <QList>
#include <QString>

class QPdfDocument;

// What a résumé's text layer holds that its pages do not show: white on white, the
// invisible render mode, a font of a fraction of a point, text placed off the page or
// under an opaque shape. Such lines are written for the language model that reads
// résumés, not for the recruiter; they are kept out of the prompts and shown instead.
struct HiddenText
{
    // The hidden words and lines in page order, a line break between two pieces.
    QString text;
    // Pages holding hidden text, numbered from 1.
    QList<int> pages;

    bool isEmpty() const { return text.isEmpty(); }
    // "⚠️ Hidden text left out of the prompts: N characters on pages P"
    QString consoleLine() const;
};

// One page's text layer split into what the page shows and what it hides.
struct PageTextParts
{
    // The page's text (as resumePageText gives it) without the hidden characters.
    QString visible;
    // The hidden words and lines, a line break between two pieces; empty when none.
    QString hidden;
};

// A character is hidden when its box lies off the page, is under 2 points high (for
// letters and digits), or shows no ink on the page rendered in grey: its strongest
// contrast against the paper around it stays under 1.3:1. The page is rendered once;
// characters are asked for their boxes a range at a time, and a range is split only
// where its boxes are not plainly shown or plainly hidden. Any thread that owns the
// document.
PageTextParts splitPageText(QPdfDocument& document, int page);

// The parts of a page text whose hidden characters are marked (one flag per character
// of `rawText`, QtPdf's own text with CR LF line ends): white space goes with the
// words around it, and line ends are made plain line feeds.
PageTextParts partsOfPageText(const QString& rawText, const QList<bool>& hidden);
