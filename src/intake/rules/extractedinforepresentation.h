#pragma once

#include <optional>
#include <QString>
#include <QStringList>

// The tolerant reading of an extraction answer: Spanish member names ("nombre",
// "correo", "idiomas", ...), any value type, and a second look at unknown members for an
// e-mail address or a long summary. Spanish is always listed first among the languages.
class ExtractedInfoRepresentation
{
public:
    ExtractedInfoRepresentation(const QString& jsonText, const QString& invitationLetter);

    std::optional<QString> name;
    std::optional<QString> profession;
    std::optional<QString> email;
    std::optional<QString> summarizedText;
    std::optional<QString> invitationMail;
    std::optional<QString> gender;
    QStringList softSkills;
    QStringList techSkills;
    QStringList languages{QStringLiteral("Español")};

private:
    bool isComplete() const;
};
