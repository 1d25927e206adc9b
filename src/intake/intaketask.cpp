/*
 * Turns a résumé's two prompts into model answers and puts them into the intake state. For a
 * single résumé runIntakeTask() does the whole: askForCandidate() waits for both replies, then
 * applyAnswers() or applyFailure() writes the result. Asking touches no state, so a queue can ask
 * ahead and apply the answers later. State and client are held by QPointer and looked at again
 * before they are used after a wait, since either can be destroyed meanwhile.
 */
#include "intaketask.h"

#include "common/console.h"
#include "intake/rules/cataloguesplit.h"
#include "intake/rules/extractionreply.h"
#include "intake/rules/invitationreply.h"
#include "intakestate.h"
#include "llm_client/ollamaservice.h"

#include <exception>

namespace {

// A lower temperature makes the model's choice of words less random: wanted for copying facts,
// less so for writing a letter.
constexpr double extractionTemperature = 0.3;
constexpr double invitationTemperature = 0.7;

QList<OllamaChatMessage> userMessage(const QString& prompt)
{
    return {OllamaChatMessage{QStringLiteral("user"), prompt}};
}

// The prefix is more than wording: ResumeIntake::errorAlertText() looks for it at the start of the
// text to add the server's address.
IntakeFailure ollamaFailure(const OllamaError& error)
{
    const QString description = error.description();
    console::line(QStringLiteral("Ollama Error: ") + description);
    return {ollamaErrorPrefix + description};
}

// Nothing but OllamaError comes out of a model call today; anything that is thrown all
// the same ends here instead of leaving the sheet in its progress state.
IntakeFailure otherFailure(const QString& what)
{
    console::line(QStringLiteral("General error: ") + what);
    // Same text as ResumeIntake::processingErrorPrefix, which the queue cuts off for its summary;
    // change both together.
    return {QStringLiteral("Error procesando el currículum: ") + what};
}

} // namespace

void applyAnswers(IntakeState& state, const IntakeAnswers& answers, const IntakeCatalogues& catalogues)
{
    const ExtractedCandidateData& data = answers.data;
    const QString& letter = answers.letter;
    state.setName(data.name);
    state.setProfession(data.profession);
    state.setEmail(data.email);
    state.setSummarizedText(data.summarizedText);
    state.setInvitationMail(letter);
    // The gender comes from the wording of the letter, not from the extracted data.
    state.setGender(inferGenderFromLetter(letter));

    const CatalogueSplit tech = splitByCatalogue(data.techSkills, catalogues.techSkills,
                                                 TokenForm::asExtracted, TokenForm::asExtracted);
    state.setTechSkillsTokens(tech.inCatalogue);
    state.setTechSkillsTokens2(tech.outOfCatalogue);
    const CatalogueSplit soft = splitByCatalogue(data.softSkills, catalogues.softSkills,
                                                 TokenForm::catalogueForm, TokenForm::capitalised);
    state.setSoftSkillsTokens(soft.inCatalogue);
    state.setSoftSkillsTokens2(soft.outOfCatalogue);
    const CatalogueSplit languages = splitByCatalogue(data.languages, catalogues.languages,
                                                      TokenForm::catalogueForm, TokenForm::capitalised);
    state.setLanguageTokens(languages.inCatalogue);
    state.setLanguageTokens2(languages.outOfCatalogue);

    // Last, because its signal ends the sheet's progress state: by then every field above holds
    // the new candidate.
    state.setDataExtracted(true);
}

void applyFailure(IntakeState& state, const IntakeFailure& failure)
{
    // The signal is delivered inside this call, so the alert is requested before dataExtracted is
    // touched.
    state.setProcessingError(failure.processingError);
    state.setDataExtracted(false);
}

// Awaited tasks are kept in named locals, never as temporaries inside a co_await
// expression: g++ 12 destroys such temporaries twice.
QCoro::Task<tl::expected<IntakeAnswers, IntakeFailure>>
askForCandidate(QPointer<OllamaService> ollama, QString extractionPrompt, QString invitationPrompt)
{
    // The window makes its client when it is first shown; a résumé handed over before
    // that must not leave the sheet waiting for ever.
    if (!ollama)
        co_return tl::unexpected(
            otherFailure(QStringLiteral("el cliente del modelo de lenguaje no está disponible")));
    // An exception thrown inside an awaited task comes out at its co_await, so this block covers
    // the waiting as well as the two calls.
    try {
        QCoro::Task<tl::expected<QString, OllamaError>> extraction =
            ollama->chat(userMessage(extractionPrompt), std::nullopt, extractionTemperature);
        const tl::expected<QString, OllamaError> extracted = co_await extraction;
        if (!extracted)
            co_return tl::unexpected(ollamaFailure(extracted.error()));
        // The client went away during the first wait. The empty failure is a signal to the caller:
        // runIntakeTask() stays silent on it, the queue puts in a text of its own.
        if (!ollama)
            co_return tl::unexpected(IntakeFailure{});

        QCoro::Task<tl::expected<QString, OllamaError>> invitation =
            ollama->chat(userMessage(invitationPrompt), std::nullopt, invitationTemperature);
        const tl::expected<QString, OllamaError> invited = co_await invitation;
        if (!invited)
            co_return tl::unexpected(ollamaFailure(invited.error()));

        // Parsed only when both replies are in: a failed second request discards the first reply
        // too, so no half-filled candidate results.
        co_return IntakeAnswers{parseExtractionReply(*extracted), parseInvitationReply(*invited)};
    } catch (const std::exception& error) {
        co_return tl::unexpected(otherFailure(QString::fromLocal8Bit(error.what())));
    }
}

// The parameters are taken by value because the coroutine outlives the call: the caller drops the
// task object while the frame still needs them.
QCoro::Task<> runIntakeTask(QPointer<IntakeState> state, QPointer<OllamaService> ollama,
                            CatalogueSource catalogues, QString extractionPrompt, QString invitationPrompt)
{
    if (!state)
        co_return;
    QCoro::Task<tl::expected<IntakeAnswers, IntakeFailure>> asking =
        askForCandidate(ollama, std::move(extractionPrompt), std::move(invitationPrompt));
    const tl::expected<IntakeAnswers, IntakeFailure> answers = co_await asking;
    if (!state)
        co_return;
    if (!answers) {
        // A client that went away midway leaves nothing to say.
        if (!answers.error().processingError.isEmpty())
            applyFailure(*state, answers.error());
        co_return;
    }
    // A source that holds no function counts as empty catalogues; calling an empty std::function
    // would throw.
    applyAnswers(*state, *answers, catalogues ? catalogues() : IntakeCatalogues{});
}
