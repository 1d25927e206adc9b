#pragma once

#include <QString>

// The letter from the model's answer to the invitation prompt: the answer itself, or the
// string member "email" when the model wrapped the letter in a JSON object (even one
// that a strict parser refuses because of raw line breaks inside the string).
QString parseInvitationReply(const QString& answer);

// "Masculino" when the letter greets with "Estimado" anywhere, else "Femenino".
QString inferGenderFromLetter(const QString& letter);
