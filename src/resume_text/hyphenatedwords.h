#pragma once

#include <QString>

// The text with each word that a line end split at a hyphen ("prefer-" then "ably") made
// whole again at the end of its first line, as the text of a PDF's own text layer gives
// such a word. A part joins the one before it only when a letter ends that part before
// the hyphen and a small letter begins the next line; every other line is kept as it is.
QString joinHyphenatedWords(const QString& text);
