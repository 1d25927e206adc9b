/*
 * Cuts the text at the grapheme boundaries found by QTextBoundaryFinder; joining the pieces gives
 * back the text, and an empty text gives an empty list.
 */
#include "userperceivedcharacters.h"

#include <QTextBoundaryFinder>

QStringList userPerceivedCharacters(const QString& text)
{
    QStringList characters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        if (end > start)
            characters.append(text.mid(start, end - start));
        start = end;
    }
    return characters;
}
