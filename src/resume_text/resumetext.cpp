#include "resumetext.h"

#include "intake/rules/userperceivedcharacters.h"

#include <algorithm>
#include <QPdfDocument>
#include <QPdfSelection>

namespace {

// QtPdf ends each line with CR LF. The filter drops a CR LF pair whole, so the lines are
// given the plain line feeds that a text extractor writes before the filter sees them.
QString pageText(QPdfDocument& document, int page)
{
    QString text = document.getAllText(page).text();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

bool isKept(QStringView c)
{
    if (c.size() != 1)
        return false;
    const char16_t u = c.front().unicode();
    if ((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9'))
        return true;
    // "_" and "+" belong to e-mail addresses (ana_perez@, ana+cv@): without them the
    // address, which becomes the record's key and the invitation's recipient, changes.
    static constexpr QStringView others = u"ÑñáéíóúÁÉÍÓÚ¡!¿?./\\:-@_+";
    return others.contains(c.front());
}

bool isLineGroup(QStringView c)
{
    return c == u"\n" || c == u"ü" || c == u"Ü";
}

bool isNumeric(QStringView c)
{
    if (c.isEmpty())
        return false;
    const char32_t first = c.size() > 1 && c.front().isHighSurrogate()
                               ? QChar::surrogateToUcs4(c.at(0), c.at(1))
                               : char32_t(c.front().unicode());
    return QChar::isNumber(first);
}

} // namespace

QString extractResumeText(QPdfDocument& document)
{
    QStringList pages;
    for (int page = 0; page < document.pageCount(); ++page)
        pages.append(pageText(document, page));
    return cleanResumeText(joinResumePages(pages));
}

QString resumePageText(QPdfDocument& document, int page)
{
    return pageText(document, page);
}

QString joinResumePages(const QStringList& pageTexts)
{
    QString text;
    for (const QString& next : pageTexts) {
        // QtPdf's page text ends without a line break: joined as they are, the last word
        // of a page and the first word of the next would reach the model as one word.
        if (!text.isEmpty() && !next.isEmpty() && !text.endsWith(u'\n'))
            text += u'\n';
        text += next;
    }
    return text;
}

bool holdsResumeText(const QString& cleanedText)
{
    return std::any_of(cleanedText.cbegin(), cleanedText.cend(),
                       [](QChar c) { return c.isLetterOrNumber(); });
}

QString cleanResumeText(const QString& text)
{
    const QStringList characters = userPerceivedCharacters(text);
    QString out;
    out.reserve(text.size());
    QString lastKept; // empty while nothing has been kept
    for (qsizetype i = 0; i < characters.size(); ++i) {
        // Canonical equivalence: an e with a combining acute counts as é, and is written
        // as é, so the model and the stored data see one spelling of each letter.
        const QString c = characters.at(i).normalized(QString::NormalizationForm_C);
        if (isKept(c)) {
            out += c;
            lastKept = c;
        } else if (c == u" ") {
            const bool hasNext = i + 1 < characters.size();
            if (!lastKept.isEmpty() && hasNext && !(isNumeric(lastKept) && isNumeric(characters.at(i + 1))) &&
                lastKept != u"\n")
                out += c;
        } else if (isLineGroup(c)) {
            if (lastKept != u"\n") {
                out += c;
                lastKept = c;
            }
        }
    }
    return out;
}
