#pragma once

#include <QString>

// The text with the "@" put back in e-mail addresses that OCR misread: read as "O", "Q",
// "©" or "®" inside the address ("ana.ortizOgmail.com"), or set apart by spaces
// ("ana Q gmail.com", "ana @gmail.com"). An address is rebuilt only when exactly one
// place can have held the "@", with a valid name before it and, after it, a domain
// with a dot that ends in a known top-level domain. Everything else is left as it is.
QString repairEmailAddresses(const QString& text);

// The first address in the text that has a valid name, an "@" and a domain with a dot and
// a known ending, as it stands; empty when there is none.
QString firstEmailAddress(const QString& text);
