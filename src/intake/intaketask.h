#pragma once

#include "intake/rules/extractedcandidatedata.h"

#include <functional>
#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QString>
#include <tl/expected.hpp>

class IntakeState;
class OllamaService;

// The start of processingError when the language-model server failed.
inline const QString ollamaErrorPrefix = QStringLiteral("Error con Ollama: ");

// The catalogues the extracted skills are sorted against: lower-cased value to the
// spelling already stored.
struct IntakeCatalogues
{
    QHash<QString, QString> techSkills;
    QHash<QString, QString> softSkills;
    QHash<QString, QString> languages;
};
// Read when the answers are in, so a candidate stored meanwhile counts.
using CatalogueSource = std::function<IntakeCatalogues()>;

// The model's two answers, read.
struct IntakeAnswers
{
    ExtractedCandidateData data;
    QString letter;
};

// A model call that failed: the console line already written and the text for
// processingError.
struct IntakeFailure
{
    QString processingError;
};

// The two chat requests, strictly one after the other, and the reading of both answers.
// A failure is written on the console as it happens. Nothing of any intake state is
// touched: a queue asks for the next résumé while the recruiter checks the current one.
QCoro::Task<tl::expected<IntakeAnswers, IntakeFailure>>
askForCandidate(QPointer<OllamaService> ollama, QString extractionPrompt, QString invitationPrompt);

// Writes the answers into the state, the skills sorted against `catalogues`, ending
// with dataExtracted.
void applyAnswers(IntakeState& state, const IntakeAnswers& answers, const IntakeCatalogues& catalogues);
// Writes a failure into the state: processingError, and dataExtracted false.
void applyFailure(IntakeState& state, const IntakeFailure& failure);

// Asks the chat model for the candidate's data (temperature 0.3) and then, only once
// that has come, for the letter (0.7); reads both answers and writes the results into
// the state, ending with dataExtracted. A failed request ends in processingError and
// leaves the candidate's fields as they were. There is no cancellation: of several
// tasks, each writes when it finishes and the last one wins. The task touches nothing
// once the state (the window's) or the service is gone.
QCoro::Task<> runIntakeTask(QPointer<IntakeState> state, QPointer<OllamaService> ollama,
                            CatalogueSource catalogues, QString extractionPrompt, QString invitationPrompt);
