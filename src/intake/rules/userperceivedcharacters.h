#pragma once

#include <QStringList>

// The text split into user-perceived characters: a base character with its combining
// marks, an emoji sequence, a CR LF pair. Résumé text and model answers are walked this
// way so that a mark never gets separated from the letter it belongs to.
QStringList userPerceivedCharacters(const QString& text);
