/*
 * Shortens a text to a limit in UTF-16 units.
 */
#include "boundedtext.h"

namespace boundedtext {

QString cut(QString text, qsizetype maximum)
{
    if (text.size() <= maximum)
        return text;
    qsizetype end = maximum;
    // With a maximum of 4 and a pair at indices 3 and 4, end becomes 3 and the whole pair goes.
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    text.truncate(end);
    // Truncating alone may keep the long text's memory allocated.
    text.squeeze();
    return text;
}

} // namespace boundedtext
