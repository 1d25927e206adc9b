#include "intaketask.h"

#include "common/console.h"
#include "intake/rules/cataloguesplit.h"
#include "intake/rules/extractionreply.h"
#include "intake/rules/invitationreply.h"
#include "intakestate.h"
#include "llm_client/ollamaservice.h"

#include <exception>

namespace {

constexpr double extractionTemperature = 0.3;
constexpr double invitationTemperature = 0.7;

QList<OllamaChatMessage> userMessage(const QString& prompt)
{
    return {OllamaChatMessage{QStringLiteral("user"), prompt}};
}

void reportOllamaError(IntakeState& state, const OllamaError& error)
{
    const QString description = error.description();
    console::line(QStringLiteral("Ollama Error: ") + description);
    state.setProcessingError(ollamaErrorPrefix + description);
    state.setDataExtracted(false);
}

// Nothing but OllamaError comes out of a model call today; anything that is thrown all
// the same ends here instead of leaving the sheet in its progress state.
void reportOtherError(IntakeState& state, const QString& what)
{
    console::line(QStringLiteral("General error: ") + what);
    state.setProcessingError(QStringLiteral("Error procesando el currículum: ") + what);
    state.setDataExtracted(false);
}

void apply(IntakeState& state, const ExtractedCandidateData& data, const QString& letter,
           const IntakeCatalogues& catalogues)
{
    state.setName(data.name);
    state.setProfession(data.profession);
    state.setEmail(data.email);
    state.setSummarizedText(data.summarizedText);
    state.setInvitationMail(letter);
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

    state.setDataExtracted(true);
}

} // namespace

// Awaited tasks are kept in named locals, never as temporaries inside a co_await
// expression: g++ 12 destroys such temporaries twice.
QCoro::Task<> runIntakeTask(QPointer<IntakeState> state, QPointer<OllamaService> ollama,
                            CatalogueSource catalogues, QString extractionPrompt, QString invitationPrompt)
{
    if (!state)
        co_return;
    // The window makes its client when it is first shown; a résumé handed over before
    // that must not leave the sheet waiting for ever.
    if (!ollama) {
        reportOtherError(*state, QStringLiteral("el cliente del modelo de lenguaje no está disponible"));
        co_return;
    }
    try {
        QCoro::Task<tl::expected<QString, OllamaError>> extraction =
            ollama->chat(userMessage(extractionPrompt), std::nullopt, extractionTemperature);
        const tl::expected<QString, OllamaError> extracted = co_await extraction;
        if (!state)
            co_return;
        if (!extracted) {
            reportOllamaError(*state, extracted.error());
            co_return;
        }
        if (!ollama)
            co_return;

        QCoro::Task<tl::expected<QString, OllamaError>> invitation =
            ollama->chat(userMessage(invitationPrompt), std::nullopt, invitationTemperature);
        const tl::expected<QString, OllamaError> invited = co_await invitation;
        if (!state)
            co_return;
        if (!invited) {
            reportOllamaError(*state, invited.error());
            co_return;
        }

        const ExtractedCandidateData data = parseExtractionReply(*extracted);
        const QString letter = parseInvitationReply(*invited);
        apply(*state, data, letter, catalogues ? catalogues() : IntakeCatalogues{});
    } catch (const std::exception& error) {
        if (state)
            reportOtherError(*state, QString::fromLocal8Bit(error.what()));
    }
}
