#include "hyphenatedwords.h"

#include <QRegularExpression>

QString joinHyphenatedWords(const QString& text)
{
    // The second part moves up to the first; the rest of its line stays where it was.
    // Blanks the engine leaves after the hyphen or around the part do not matter. A part
    // holding an "@" is the end of an e-mail address, whose hyphen may be its own.
    static const QRegularExpression split(
        QStringLiteral("(\\p{L})-[ \\t]*\\n[ \\t]*(?![^\\s]*@)(\\p{Ll}[^\\s]*)[ \\t]*"));
    QString out;
    qsizetype from = 0;
    for (QRegularExpressionMatchIterator it = split.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(text).mid(from, match.capturedStart() - from);
        out += match.capturedView(1) + match.capturedView(2);
        from = match.capturedEnd();
        if (from == text.size())
            break;
        // The part was the whole line: its line break goes with it.
        if (text.at(from) == u'\n')
            ++from;
        out += u'\n';
    }
    out += QStringView(text).mid(from);
    return out;
}
