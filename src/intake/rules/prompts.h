#pragma once

#include <array>
#include <QString>
#include <QUtf8StringView>

// The two questions asked about every résumé, in Spanish, byte for byte as the model
// has always been given them. Both start with the same header and the cleaned text.

inline constexpr QUtf8StringView extractionPromptHeader =
    "Eres un profesional de recursos humanos y acabas de recibir el siguiente curriculum:\n";
static_assert(extractionPromptHeader.size() == 85);

// Sent after the résumé text, one line each, in this order.
inline constexpr std::array<QUtf8StringView, 9> extractionInstructions{
    "Necesitas extraer la siguiente información del CV\n",
    "Nombre del candidato\n",
    "Profesión del candidato\n",
    "Correo electrónico del candidato\n",
    "Resumen del CV\n",
    "Habilidades personales del candidato (soft skills)\n",
    "Habilidades técnicas del candidato (softskills)\n",
    "Idiomas que habla el candidato (exclusivamente los idiomas, sin el nivel de dominio)\n",
    "Esta información la debes entregar en formato JSON. Este es un ejemplo generado con otro curriculum "
    "para que "
    "uses el mismo formato:\n",
};

// The sample address inside the example object.
inline constexpr QUtf8StringView extractionExampleEmail = "ines.robledo@example.com";

// The shape the model is asked to copy, on one line. Its English member names are the
// ones the reply parser reads first.
inline constexpr QUtf8StringView extractionExampleJSON =
    "{\"name\":\"Inés Robledo Sanz\",\"profession\":\"Diseñadora gráfica\",\"email\":\""
    "ines.robledo@example.com"
    "\",\"summarizedText\":\"Inés es una experta diseñadora especializada en marketing\",\"softSkills\":[],"
    "\"techSkills\": [\"Photoshop\",\"Illustrator\",\"Figma\",\"InDesign\",\"Fotografía\"],"
    "\"languages\": [\"Español\",\"Inglés\",\"Alemán\"]}";

// The letter's greeting ("Estimado Sr" / "Estimada Sra") is what sets the candidate's gender.
inline constexpr QUtf8StringView invitationInstruction =
    "Quiero que generes un texto agradeciéndole al candidato su participación en el proceso de selección en "
    "le "
    "que se le informe que próximamente se le invitará a una entrevista de trabajo. La respuesta debe ser "
    "formal "
    "y debe empezar por \"Estimado Sr\" o \"Estimada Sra\" dependiendo del sexo del candidato de la persona "
    "y "
    "firma con el nombre \"Dalia Ferrán, Senior Recruiter, Norcasa de México\".";

// What the candidate detail pane shows in place of the instructions: a title and an item
// list with their line feeds in front and no technical-skills line. Never sent.
inline constexpr QUtf8StringView displayedExtractionTitle =
    "\nNecesitas extraer la siguiente información del CV";
inline constexpr QUtf8StringView displayedExtractionItems =
    "\nNombre del candidato\nProfesión del candidato\nCorreo electrónico del candidato\nResumen del CV\n"
    "Habilidades personales del candidato (soft skills)\n"
    "Idiomas que habla el candidato (exclusivamente los idiomas, sin el nivel de dominio)\n"
    "Esta información la debes entregar en formato JSON. Este es un ejemplo generado con otro curriculum "
    "para que "
    "uses el mismo formato:\n";

// Header, cleaned text, a line feed, the nine instruction lines and the example object.
QString buildExtractionPrompt(const QString& cleanedText);

// Header, cleaned text, a line feed and the letter instruction.
QString buildInvitationPrompt(const QString& cleanedText);

// The extraction prompt as the candidate detail pane shows it: header, cleaned text,
// displayed title, displayed items and the example object.
QString buildDisplayedExtractionPrompt(const QString& cleanedText);
