#include "codefences.h"

QString stripCodeFences(const QString& text)
{
    // QString::trimmed() removes exactly the Unicode space, line and paragraph separators
    // plus tab, LF, VT, FF, CR and NEL.
    QString s = text.trimmed();
    if (s.startsWith(u"```json"))
        s.remove(0, 7);
    if (s.startsWith(u"```"))
        s.remove(0, 3);
    if (s.endsWith(u"```"))
        s.chop(3);
    return s.trimmed();
}
