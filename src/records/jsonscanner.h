#pragma once

#include <QtGlobal>

// Walks JSON text following only its strings (escapes included) and the nesting of its
// objects and arrays, never the values themselves: both row splitters (jsonarrayrows.h
// for a whole body, jsonarraystream.h for one that is still arriving) cut their rows
// with it, and each row is parsed on its own afterwards. A walk can stop anywhere,
// inside a string or an escape too, and go on with the next bytes.
class JsonScanner
{
public:
    enum class Stop
    {
        more,      // the bytes ran out inside the value
        delimiter, // at a comma, bracket or brace that ends a value outside any nesting
        closed,    // just past the brace or bracket that closes the value's nesting
    };

    // From the first byte of a value (white space before it is the caller's): where the
    // walk stopped, and why in stop(). A bracket closing a brace is taken as closing
    // it; the row's own parse refuses it.
    const char* value(const char* p, const char* end);
    Stop stop() const { return m_stop; }

    // From just past a string's opening quotation mark, or where the last call ran out:
    // its closing quotation mark, or `end` when the string goes on in the next bytes.
    const char* string(const char* p, const char* end);

private:
    int m_depth = 0;
    bool m_inString = false;
    bool m_escaped = false; // the bytes ran out just after a backslash
    Stop m_stop = Stop::more;
};
