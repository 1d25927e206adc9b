/*
 * Joins the fixed Spanish fragments from the header with the résumé text into the two prompts and
 * the on-screen variant.
 */
#include "prompts.h"

QString buildExtractionPrompt(const QString& cleanedText)
{
    QString prompt = extractionPromptHeader.toString() + cleanedText + QLatin1Char('\n');
    for (QUtf8StringView line : extractionInstructions)
        prompt += line.toString();
    prompt += extractionExampleJSON.toString();
    return prompt;
}

QString buildInvitationPrompt(const QString& cleanedText)
{
    return extractionPromptHeader.toString() + cleanedText + QLatin1Char('\n') +
           invitationInstruction.toString();
}

// No line feed is added after the cleaned text because the displayed title begins with one.
QString buildDisplayedExtractionPrompt(const QString& cleanedText)
{
    return extractionPromptHeader.toString() + cleanedText + displayedExtractionTitle.toString() +
           displayedExtractionItems.toString() + extractionExampleJSON.toString();
}
