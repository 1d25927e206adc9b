#include "emailrepair.h"

#include <QList>
#include <QRegularExpression>
#include <QSet>

namespace {

// The endings of the addresses a résumé gives: the generic ones and the countries the
// candidates write from. An ending outside the list leaves the text unchanged.
bool isKnownTopLevel(QStringView label)
{
    static const QSet<QString> known = [] {
        QSet<QString> set;
        for (const char* tld :
             {"com", "net", "org",  "edu",    "gov",   "mil", "int",  "info", "biz", "io", "co", "me", "dev",
              "app", "ai",  "tech", "online", "email", "pro", "name", "es",   "mx",  "ar", "cl", "pe", "ve",
              "uy",  "ec",  "bo",   "py",     "cr",    "gt",  "hn",   "sv",   "ni",  "pa", "do", "cu", "pr",
              "br",  "pt",  "us",   "uk",     "de",    "fr",  "it",   "nl",   "be",  "ch", "at", "ie", "se",
              "no",  "dk",  "fi",   "pl",     "ca",    "au",  "nz",   "eu",   "cat"})
            set.insert(QString::fromLatin1(tld));
        return set;
    }();
    return known.contains(label.toString().toLower());
}

bool isLocalPart(QStringView local)
{
    static const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9_%+\\-]+(\\.[A-Za-z0-9_%+\\-]+)*$"));
    return !local.isEmpty() && shape.match(local).hasMatch();
}

bool isDomain(QStringView domain)
{
    static const QRegularExpression shape(
        QStringLiteral("^([A-Za-z0-9]([A-Za-z0-9\\-]*[A-Za-z0-9])?\\.)+([A-Za-z]{2,})$"));
    const QRegularExpressionMatch match = shape.match(domain);
    return match.hasMatch() && isKnownTopLevel(match.capturedView(3));
}

bool isMisreadAt(QChar c)
{
    return c == u'O' || c == u'Q' || c == u'©' || c == u'®';
}

// A capital O or Q stands for the "@" only between small letters, digits or marks: in
// a word of capitals ("YAHOO.COM") it is one of the letters.
bool canBeAt(QStringView token, qsizetype i)
{
    const QChar c = token.at(i);
    if (!isMisreadAt(c))
        return false;
    if (c == u'©' || c == u'®')
        return true;
    const auto notCapital = [&](qsizetype at) {
        return at < 0 || at >= token.size() || !token.at(at).isUpper();
    };
    return notCapital(i - 1) && notCapital(i + 1);
}

// A word with no "@" that is an address once one character becomes it, when exactly one
// character can.
QString repairedWord(const QString& word)
{
    if (word.contains(u'@'))
        return word;
    // A full stop or a bracket after the address belongs to the sentence.
    qsizetype end = word.size();
    while (end > 0 && QStringView(u".,;:)]").contains(word.at(end - 1)))
        --end;
    qsizetype start = 0;
    while (start < end && QStringView(u"([<\"'").contains(word.at(start)))
        ++start;
    const QStringView token = QStringView(word).mid(start, end - start);
    // A web address ("www.BancoOccidente.com") has the shape of a name and a domain around
    // its capital O, but holds no "@" to restore.
    if (token.startsWith(u"www.", Qt::CaseInsensitive))
        return word;
    qsizetype found = -1;
    for (qsizetype i = 1; i + 1 < token.size(); ++i) {
        if (!canBeAt(token, i) || !isLocalPart(token.left(i)) || !isDomain(token.mid(i + 1)))
            continue;
        if (found >= 0)
            return word; // two places could have held it
        found = i;
    }
    if (found < 0)
        return word;
    QString repaired = word;
    repaired[start + found] = u'@';
    return repaired;
}

// "ana Q gmail.com", "ana @gmail.com", "ana@ gmail.com": the mark standing alone, or
// the "@" (or a sign OCR reads for it) with a space on one side.
QString joinedAddresses(const QString& text)
{
    static const QRegularExpression spaced(
        QStringLiteral("(?<![\\w.%+\\-@])([A-Za-z0-9_%+\\-]+(?:\\.[A-Za-z0-9_%+\\-]+)*)"
                       "(?:[ \\t]+[@OQ©®][ \\t]+|[ \\t]+[@©®]|[@©®][ \\t]+)"
                       "([A-Za-z0-9][A-Za-z0-9.\\-]*[A-Za-z0-9])(?![\\w\\-@]|\\.[\\w\\-])"));
    QString out;
    qsizetype from = 0;
    for (QRegularExpressionMatchIterator it = spaced.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (!isLocalPart(match.capturedView(1)) || !isDomain(match.capturedView(2)))
            continue;
        out += QStringView(text).mid(from, match.capturedStart() - from);
        out += match.capturedView(1) + QLatin1Char('@') + match.capturedView(2);
        from = match.capturedEnd();
    }
    out += QStringView(text).mid(from);
    return out;
}

} // namespace

QString repairEmailAddresses(const QString& text)
{
    const QString joined = joinedAddresses(text);
    // Words are cut at blanks and kept with them, so that the text's layout stays.
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QString out;
    out.reserve(joined.size());
    qsizetype from = 0;
    for (QRegularExpressionMatchIterator it = blanks.globalMatch(joined);;) {
        const bool more = it.hasNext();
        const QRegularExpressionMatch match = more ? it.next() : QRegularExpressionMatch();
        const qsizetype end = more ? match.capturedStart() : joined.size();
        out += repairedWord(joined.mid(from, end - from));
        if (!more)
            break;
        out += match.capturedView();
        from = match.capturedEnd();
    }
    return out;
}

QString firstEmailAddress(const QString& text)
{
    static const QRegularExpression address(
        QStringLiteral("(?<![\\w.%+\\-@])([A-Za-z0-9_%+\\-]+(?:\\.[A-Za-z0-9_%+\\-]+)*)@"
                       "([A-Za-z0-9][A-Za-z0-9.\\-]*[A-Za-z0-9])"));
    for (QRegularExpressionMatchIterator it = address.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (isLocalPart(match.capturedView(1)) && isDomain(match.capturedView(2)))
            return match.captured();
    }
    return {};
}
