/*
 * Walks the text once, recasing each run between white space and copying each separator unchanged,
 * so "ANA  maría" becomes "Ana  María" with both spaces kept.
 */
#include "textcase.h"

#include <QStringView>

namespace {

void appendWord(QString& out, QStringView word)
{
    if (word.isEmpty())
        return;
    // A first character outside the basic plane takes two UTF-16 units, which must stay together
    // to be upper-cased as one.
    const qsizetype firstLength = word.front().isHighSurrogate() && word.size() > 1 ? 2 : 1;
    out += word.first(firstLength).toString().toUpper();
    out += word.sliced(firstLength).toString().toLower();
}

} // namespace

QString capitalized(const QString& text)
{
    QString out;
    out.reserve(text.size());
    const QStringView view(text);
    qsizetype wordStart = 0;
    for (qsizetype i = 0; i < view.size(); ++i) {
        // Every separator (space, tab, line break) is a single UTF-16 unit.
        if (!view.at(i).isSpace())
            continue;
        appendWord(out, view.sliced(wordStart, i - wordStart));
        out += view.at(i);
        wordStart = i + 1;
    }
    appendWord(out, view.sliced(wordStart));
    return out;
}
