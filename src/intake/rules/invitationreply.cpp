#include "invitationreply.h"

#include "codefences.h"
#include "dynamicjsonvalue.h"
#include "userperceivedcharacters.h"

namespace {

// Drops everything up to and including the third double quote (the one that opens the
// string of "email") and, from the end, everything up to and including the last one.
QString cutToEmailString(const QString& s)
{
    const QStringList characters = userPerceivedCharacters(s);
    const QString quote = QStringLiteral("\"");
    qsizetype begin = 0;
    int quotes = 0;
    while (quotes < 3 && begin < characters.size()) {
        if (characters.at(begin) == quote)
            ++quotes;
        ++begin;
    }
    qsizetype end = characters.size();
    while (end > begin) {
        --end;
        if (characters.at(end) == quote)
            break;
    }
    return characters.mid(begin, end - begin).join(QString());
}

} // namespace

QString parseInvitationReply(const QString& answer)
{
    if (const std::optional<DynamicJsonValue> parsed = DynamicJsonValue::parse(answer)) {
        const std::optional<DynamicJsonValue> email = parsed->member(QStringLiteral("email"));
        if (email && email->type() == QJsonValue::String)
            return email->value().toString();
        return answer;
    }
    const QString s = stripCodeFences(answer);
    if (!s.contains(u"\"email\""))
        return s;
    return cutToEmailString(s);
}

QString inferGenderFromLetter(const QString& letter)
{
    return letter.contains(u"Estimado") ? QStringLiteral("Masculino") : QStringLiteral("Femenino");
}
