#pragma once

#include <QString>

// Whether `text` can address an Ollama server: it must parse as a URL in strict mode,
// use the http or https scheme and name a host. Used for the address the user saves
// and for every address the language-model client is about to request.
bool isValidServerURL(const QString& text);
