/*
 * Checks the text with Qt's parser, then throws the parsed result away and re-spaces the original
 * characters in one pass. Working on the text keeps member order, number spelling and escapes,
 * which a round trip through the parser could change.
 */
#include "prettyjson.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace {

void newLine(QString& out, int depth)
{
    out += QLatin1Char('\n');
    out += QString(depth * 2, QLatin1Char(' '));
}

// Index of the next character that is not JSON white space, from `i` on.
qsizetype skipSpace(const QString& text, qsizetype i)
{
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c != u' ' && c != u'\n' && c != u'\r' && c != u'\t')
            break;
        ++i;
    }
    return i;
}

} // namespace

QString prettyPrintedJSON(const QString& json)
{
    QJsonParseError error;
    QJsonDocument::fromJson(json.toUtf8(), &error);
    // The loop below relies on this check: strings are closed and brackets balanced, so depth
    // never drops below zero.
    if (error.error != QJsonParseError::NoError)
        return json;

    QString out;
    out.reserve(json.size() * 2);
    // For {"a":[1,2]} depth goes 1, 2, 1, 0, so the items are indented by four spaces and "a" by
    // two.
    int depth = 0;
    for (qsizetype i = 0; i < json.size(); ++i) {
        const QChar c = json.at(i);
        switch (c.unicode()) {
        case u'"': {
            // Copy the string with its escapes as they stand.
            const qsizetype start = i++;
            while (i < json.size() && json.at(i) != u'"') {
                // Skips the escaped character too, so the inner quote in "a\"b" does not end the
                // string.
                if (json.at(i) == u'\\')
                    ++i;
                ++i;
            }
            // Here i is on the closing quote, hence the + 1; the loop's own step then moves past
            // it.
            out += QStringView(json).sliced(start, i - start + 1);
            break;
        }
        case u'{':
        case u'[': {
            const qsizetype next = skipSpace(json, i + 1);
            const QChar close = c == u'{' ? QChar(u'}') : QChar(u']');
            // An empty container stays on one line: "{ }" becomes "{}". Jumping to the closing
            // bracket leaves depth untouched.
            if (next < json.size() && json.at(next) == close) {
                out += c;
                out += close;
                i = next;
                break;
            }
            out += c;
            newLine(out, ++depth);
            break;
        }
        case u'}':
        case u']':
            newLine(out, --depth);
            out += c;
            break;
        case u',':
            out += c;
            newLine(out, depth);
            break;
        case u':':
            out += QStringLiteral(": ");
            break;
        // Old spacing outside strings is dropped, so text that is already indented does not gain
        // blank lines.
        case u' ':
        case u'\n':
        case u'\r':
        case u'\t':
            break;
        default:
            out += c;
        }
    }
    return out;
}
