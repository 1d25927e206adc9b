#include "resumeintake.h"

#include "app/model.h"
#include "common/console.h"
#include "exposewaiter.h"
#include "intake/rules/prompts.h"
#include "intaketask.h"
#include "llm_client/ollamaservice.h"
#include "resume_text/pdfbytes.h"
#include "resume_text/resumetext.h"
#include "resume_text/resumetextcache.h"
#include "settings/store/appsettings.h"
#include "validationsheetview.h"
#include "widgets/alertbox.h"

#include <QMessageBox>
#include <QPdfDocument>
#include <QPushButton>
#include <QWidget>
#include <QWindow>

ResumeIntake::ResumeIntake(QWidget* window)
    : QObject(window)
    , m_window(window)
    , m_state(new IntakeState(this))
{
    connect(m_state, &IntakeState::processingErrorChanged, this, &ResumeIntake::followProcessingError);
    connect(m_state, &IntakeState::sheetIsShowingChanged, this, &ResumeIntake::followSheetIsShowing);
}

ValidationSheetView* ResumeIntake::sheet() const
{
    return m_sheet;
}

void ResumeIntake::followSheetIsShowing()
{
    if (m_state->sheetIsShowing()) {
        if (m_sheet)
            return;
        // A new sheet for every intake: it starts on its first tab, with the catalogues
        // as they are now.
        m_sheet = new ValidationSheetView(m_state, m_model, m_window);
        openWhenWindowIsShown(m_sheet);
        return;
    }
    if (m_sheet) {
        m_sheet->hide();
        m_sheet->deleteLater();
        m_sheet = nullptr;
    }
}

void ResumeIntake::openWhenWindowIsShown(QDialog* dialog)
{
    // A résumé given at start-up is read before the window is on screen and placed:
    // a sheet opened then would be placed against a window that is not there yet.
    QWindow* window = m_window->window()->windowHandle();
    if (m_window->window()->isVisible() && window && window->isExposed()) {
        dialog->open();
        return;
    }
    auto* waiter = new ExposeWaiter(m_window->window(), dialog);
    connect(waiter, &ExposeWaiter::exposed, dialog, [this, dialog, waiter] {
        waiter->deleteLater();
        if (QWindow* window = m_window->window()->windowHandle(); window && window->isExposed())
            dialog->open();
        else
            openWhenWindowIsShown(dialog);
    });
}

void ResumeIntake::setModel(Model* model)
{
    m_model = model;
    if (m_sheet)
        m_sheet->setModel(model);
}

void ResumeIntake::setOllamaService(OllamaService* ollama)
{
    m_ollama = ollama;
}

OllamaService* ResumeIntake::ollamaService() const
{
    return m_ollama;
}

// Why a résumé gave no text: its pages held none, or OCR could not read the ones it saw
// marks on.
QString ResumeIntake::noTextReasonFor(const QList<int>& unreadPages)
{
    if (unreadPages.isEmpty())
        return ResumeIntake::noTextReason;
    if (unreadPages.size() == 1)
        return QStringLiteral("no se pudo leer el texto de la página %1.").arg(unreadPages.front());
    QStringList numbers;
    for (const int page : unreadPages.first(unreadPages.size() - 1))
        numbers.append(QString::number(page));
    return QStringLiteral("no se pudo leer el texto de las páginas %1 y %2.")
        .arg(numbers.join(QStringLiteral(", ")))
        .arg(unreadPages.back());
}

void ResumeIntake::processDroppedPDF(const QByteArray& bytes)
{
    std::shared_ptr<QPdfDocument> document = openPdf(bytes);
    if (!document) {
        m_state->setProcessingError(processingErrorPrefix + unreadablePdfReason);
        return;
    }
    // A résumé read before in this run is known at once; any other is read off the GUI
    // thread while the sheet shows its progress.
    const std::optional<ResumeTextCache::Result> text = ResumeTextCache::shared().cachedText(bytes);
    if (text) {
        if (!*text) {
            m_state->setProcessingError(processingErrorPrefix + text->error());
            return;
        }
        // Without text the model answers with the example candidate of its prompt, and
        // the recruiter would be shown invented data.
        if (!holdsResumeText((*text)->text)) {
            m_state->setProcessingError(processingErrorPrefix + noTextReasonFor((*text)->unreadPages));
            return;
        }
    }
    m_state->setPdf(std::move(document), bytes);
    // Known at once for a résumé read before; otherwise once it has been read.
    m_state->setUnreadPages(text ? (*text)->unreadPages : QList<int>());
    m_state->setHiddenText(text ? (*text)->hidden.text : QString());
    // A new intake shows its progress even when an earlier one finished behind a closed
    // sheet. The sheet opens before the task starts, so that a request that fails at once
    // has its alert over the sheet.
    m_state->setDataExtracted(false);
    m_state->setSheetIsShowing(true);
    // Each runs on by itself; the task object may go, the coroutine lives until it ends.
    if (text) {
        QCoro::Task<> task =
            runIntakeTask(m_state, m_ollama, catalogueSource(), buildExtractionPrompt((*text)->text),
                          buildInvitationPrompt((*text)->text));
        return;
    }
    QCoro::Task<> task = recogniseThenAsk(m_state, m_ollama, catalogueSource(), bytes);
}

CatalogueSource ResumeIntake::catalogueSource() const
{
    const QPointer<Model> model = m_model;
    return [model] {
        if (!model)
            return IntakeCatalogues{};
        return IntakeCatalogues{model->techSkillsDictionary(), model->softSkillsDictionary(),
                                model->languagesDictionary()};
    };
}

// Awaited tasks are kept in named locals, never as temporaries inside a co_await
// expression: g++ 12 destroys such temporaries twice.
QCoro::Task<> ResumeIntake::recogniseThenAsk(QPointer<IntakeState> state, QPointer<OllamaService> ollama,
                                             CatalogueSource catalogues, QByteArray bytes)
{
    OcrProgress progress = [state](int page, int pageCount) {
        if (state)
            state->setRecognitionProgress(
                QStringLiteral("Reconociendo texto de la página %1 de %2").arg(page).arg(pageCount));
    };
    QCoro::Task<ResumeTextCache::Result> reading = ResumeTextCache::shared().text(bytes, std::move(progress));
    const ResumeTextCache::Result text = co_await reading;
    if (!state)
        co_return;
    state->setRecognitionProgress(QString());
    const QList<int> unreadPages = ResumeTextCache::shared().unreadPages(bytes);
    state->setUnreadPages(unreadPages);
    if (!text) {
        console::line(QStringLiteral("General error: ") + text.error());
        state->setProcessingError(processingErrorPrefix + text.error());
        co_return;
    }
    if (!holdsResumeText(text->text)) {
        state->setProcessingError(processingErrorPrefix + noTextReasonFor(unreadPages));
        co_return;
    }
    state->setHiddenText(text->hidden.text);
    QCoro::Task<> asking =
        runIntakeTask(state, ollama, std::move(catalogues), buildExtractionPrompt(text->text),
                      buildInvitationPrompt(text->text));
    co_await asking;
}

QString ResumeIntake::errorAlertText(const QString& error)
{
    if (!error.startsWith(ollamaErrorPrefix))
        return error;
    // A bare "connection refused" names neither the server nor where to change it.
    return error + QStringLiteral("\n\nServidor: ") + AppSettings::shared().ollamaURL() +
           QStringLiteral("\nRevise el servidor en Editar ▸ Preferencias...");
}

void ResumeIntake::followProcessingError()
{
    const std::optional<QString>& error = m_state->processingError();
    if (!error) {
        if (m_errorAlert)
            m_errorAlert->close();
        return;
    }
    if (m_errorAlert) {
        m_errorAlert->setInformativeText(errorAlertText(*error));
        return;
    }
    QMessageBox* box = makeAlert(m_window, QMessageBox::Warning, errorAlertTitle, errorAlertText(*error));
    QPushButton* ok = box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box->setDefaultButton(ok);
    box->setEscapeButton(ok);
    m_errorAlert = box;
    connect(box, &QMessageBox::finished, this, [this] {
        // No result will come for this intake: the progress sheet goes with the alert.
        m_state->setProcessingError(std::nullopt);
        m_state->setSheetIsShowing(false);
    });
    box->open();
    // The keyboard goes to the alert (its OK), also when the window was not active.
    box->raise();
    box->activateWindow();
    ok->setFocus(Qt::ActiveWindowFocusReason);
}
