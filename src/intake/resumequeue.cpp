/*
 * Takes a list of résumé files through the intake one at a time, preparing the next while the
 * recruiter checks the current one. A Preparation is filled by the coroutine runPreparation(), and
 * its signal leads to showCurrent() or fillSheet(), which hand the result to the shared intake
 * state. The queue learns that a sheet or alert has closed from that state's signals;
 * settleCurrent() then records the outcome and advance() moves on. Saves are answered later, by
 * index, so the run ends in finish() only when no entry is still being saved.
 */
#include "resumequeue.h"

#include "common/console.h"
#include "importsummarydialog.h"
#include "intake/rules/prompts.h"
#include "intakestate.h"
#include "intaketask.h"
#include "llm_client/ollamaservice.h"
#include "resume_text/pdfbytes.h"
#include "resume_text/resumefile.h"
#include "resume_text/resumetext.h"
#include "resume_text/resumetextcache.h"
#include "resume_text/resumetextreader.h"
#include "resumeintake.h"
#include "validationsheetview.h"
#include "widgets/alertbox.h"

#include <algorithm>
#include <optional>
#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QPdfDocument>
#include <QPushButton>
#include <QtConcurrent/QtConcurrentRun>
#include <QThread>
#include <QTimer>

// One résumé made ready for its sheet: read, its text taken and the model asked. What
// it holds goes to the intake state when its sheet opens; until then it is the only
// résumé held besides the one on screen.
class ResumeQueue::Preparation : public QObject
{
    Q_OBJECT
public:
    Preparation(QString path, QObject* parent)
        : QObject(parent)
        , path(std::move(path))
    {}

    // The text must be in place before finish() sends its signal, as the queue may show it at
    // once.
    void fail(const QString& processingError)
    {
        error = processingError;
        finish();
    }
    void finish()
    {
        // Set before the signal, since preparationChanged() decides by it. Done without answers
        // means failed.
        done = true;
        recognitionProgress.clear();
        Q_EMIT changed();
    }

    const QString path;
    bool done = false;
    QByteArray bytes;
    // Bytes and document stay here until fillSheet() moves them into the intake state.
    std::shared_ptr<QPdfDocument> document;
    ReadResumeText text; // what the prompts got, and what the pages hide
    std::optional<IntakeAnswers> answers;
    QString error; // the intake alert's text, when it failed
    QString recognitionProgress;

Q_SIGNALS:
    void changed();
};

namespace {

// Three results are told apart: a readError when the file could not be read or was refused, no
// error but a null document when the bytes are not a PDF that opens, and otherwise both bytes and
// document.
struct OpenedFile
{
    QByteArray bytes;
    std::shared_ptr<QPdfDocument> document;
    QString readError;
    bool refused = false; // readError says why, in Spanish
};

// On the thread pool: a folder on a network mount can take seconds per file, and
// parsing a large PDF is not for the GUI thread either.
OpenedFile readAndOpen(const QString& path, QThread* home)
{
    tl::expected<QByteArray, resumefile::ReadFailure> read = resumefile::readFile(path);
    if (!read)
        return {{}, {}, read.error().reason, read.error().refused};
    QByteArray bytes = std::move(*read);
    // The structure only: the pages, where a hostile PDF does its harm, are read in the
    // worker process.
    std::shared_ptr<QPdfDocument> document = openPdf(bytes);
    // A QObject can only be pushed to another thread from the one it lives in, so the move has to
    // happen here, on the pool thread that created it.
    if (document)
        document->moveToThread(home);
    return {std::move(bytes), std::move(document), {}, false};
}

// Awaited tasks and futures are kept in named locals, never as temporaries inside a
// co_await expression: g++ 12 destroys such temporaries twice.
template <class Preparation>
QCoro::Task<> runPreparation(QPointer<Preparation> preparation, QPointer<OllamaService> ollama)
{
    // Copied, because the preparation can be deleted while the pool thread still uses the path.
    const QString path = preparation->path;
    // `home` is evaluated as the lambda is made, so it is the calling thread; asked for inside the
    // body it would be the pool's.
    QFuture<OpenedFile> reading =
        QtConcurrent::run([path, home = QThread::currentThread()] { return readAndOpen(path, home); });
    const OpenedFile opened = co_await reading;
    // advance(), cancelAll() and finish() delete preparations that may still be running. Each wait
    // is therefore followed by this check before the preparation is touched again.
    if (!preparation)
        co_return;
    if (!opened.readError.isEmpty()) {
        // A refusal brings a complete Spanish reason that can be shown as it is; any other read
        // error is wrapped in a Spanish sentence below.
        if (opened.refused) {
            console::line(QStringLiteral("❌ Refused ") + path +
                          QStringLiteral(": not a regular file of at most 256 MiB"));
            preparation->fail(ResumeIntake::processingErrorPrefix + opened.readError);
            co_return;
        }
        console::line(QStringLiteral("❌ Could not read ") + path + QStringLiteral(": ") + opened.readError);
        preparation->fail(ResumeIntake::processingErrorPrefix +
                          QStringLiteral("no se pudo leer el archivo (") + opened.readError +
                          QStringLiteral(")."));
        co_return;
    }
    if (!opened.document) {
        preparation->fail(ResumeIntake::processingErrorPrefix + ResumeIntake::unreadablePdfReason);
        co_return;
    }
    preparation->bytes = opened.bytes;
    preparation->document = opened.document;

    // The reading may still report pages after the preparation has gone, hence the check inside.
    OcrProgress progress = [preparation](int page, int pageCount) {
        if (!preparation)
            return;
        preparation->recognitionProgress =
            QStringLiteral("Reconociendo texto de la página %1 de %2").arg(page).arg(pageCount);
        Q_EMIT preparation->changed();
    };
    QCoro::Task<tl::expected<ReadResumeText, QString>> texting =
        ResumeTextCache::shared().text(opened.bytes, std::move(progress));
    const tl::expected<ReadResumeText, QString> text = co_await texting;
    if (!preparation)
        co_return;
    if (!text) {
        console::line(QStringLiteral("General error: ") + text.error());
        preparation->fail(ResumeIntake::processingErrorPrefix + text.error());
        co_return;
    }
    if (!holdsResumeText(text->text)) {
        preparation->fail(ResumeIntake::processingErrorPrefix +
                          ResumeIntake::noTextReasonFor(text->unreadPages));
        co_return;
    }
    // Kept beyond the prompts: fillSheet() takes the unread pages and hidden text from it, and the
    // cache gets it when the candidate is stored.
    preparation->text = *text;
    // The last page's line would otherwise stay on the sheet while the model is being asked.
    preparation->recognitionProgress.clear();
    Q_EMIT preparation->changed();

    QCoro::Task<tl::expected<IntakeAnswers, IntakeFailure>> asking =
        askForCandidate(ollama, buildExtractionPrompt(text->text), buildInvitationPrompt(text->text));
    const tl::expected<IntakeAnswers, IntakeFailure> answers = co_await asking;
    if (!preparation)
        co_return;
    if (!answers) {
        // An empty error means that the client went away between the requests. A single intake
        // says nothing then, but here the entry has to be settled, so it gets a reason.
        const QString& error = answers.error().processingError;
        preparation->fail(!error.isEmpty()
                              ? error
                              : ResumeIntake::processingErrorPrefix +
                                    QStringLiteral("el cliente del modelo de lenguaje no está disponible"));
        co_return;
    }
    // Before finish(): a preparation that is done without answers is taken for a failed one.
    preparation->answers = *answers;
    preparation->finish();
}

QString fileNameOf(const QString& path)
{
    return QFileInfo(path).fileName();
}

} // namespace

// A pending entry reads as skipped, which matches the way finish() counts it.
QString ResumeQueue::outcomeText(const Entry& entry)
{
    switch (entry.outcome) {
    case Outcome::stored:
        return QStringLiteral("Guardado");
    case Outcome::failed:
        return QStringLiteral("Error: ") + entry.reason;
    case Outcome::saving:
        return QStringLiteral("Guardando…");
    case Outcome::pending:
    case Outcome::skipped:
        break;
    }
    return QStringLiteral("Omitido");
}

ResumeQueue::ResumeQueue(ResumeIntake* intake, QWidget* window)
    : QObject(intake)
    , m_intake(intake)
    , m_window(window)
{
    IntakeState* state = m_intake->state();
    // ResumeIntake connected to these signals in its own constructor, and Qt calls slots in the
    // order of connection. Its sheet is thus already made or dropped when the queue's slot runs.
    connect(state, &IntakeState::sheetIsShowingChanged, this, &ResumeQueue::followSheetIsShowing);
    connect(state, &IntakeState::processingErrorChanged, this, &ResumeQueue::followProcessingError);
}

ResumeQueue::~ResumeQueue() = default;

// Adds files to the run, or starts one. Only a start clears the entries of the run before, so
// indexes handed to saves stay valid when files are added midway.
void ResumeQueue::enqueue(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    const bool starting = !m_running;
    if (starting) {
        m_entries.clear();
        m_settled = 0;
        m_current = -1;
        m_cancelling = false;
    }
    for (const QString& path : paths)
        m_entries.append(Entry{path, Outcome::pending, {}});
    // m_current still stands on the last old entry, so advance() lands on the first new one: with
    // 3 files done it is 2, and two more files continue at 3.
    if (!starting && m_waitingForSaves) {
        // The queue had run out and only waited for its saves: it goes on with these.
        m_waitingForSaves = false;
        advance();
        return;
    }
    // If the current one is not done yet, preparationChanged() starts the next when it is.
    if (!starting) {
        // The last résumé was the current one: the first new one is now ahead.
        if (!m_aheadPreparation && m_currentPreparation && m_currentPreparation->done)
            m_aheadPreparation = prepare(m_current + 1);
        Q_EMIT progressChanged();
        return;
    }
    m_running = true;
    Q_EMIT runningChanged(true);
    m_current = 0;
    m_currentPreparation = prepare(0);
    Q_EMIT progressChanged();
    showCurrentWhenFree();
}

// Starts the reading of one entry. The preparation is a child of the queue, and deleting it is how
// the queue abandons the work.
ResumeQueue::Preparation* ResumeQueue::prepare(int index)
{
    auto* preparation = new Preparation(m_entries.at(index).path, this);
    connect(preparation, &Preparation::changed, this,
            [this, preparation] { preparationChanged(preparation); });
    ++m_preparationsStarted;
    // Runs on by itself; it ends early once the preparation has gone.
    QCoro::Task<> task =
        runPreparation(QPointer<Preparation>(preparation), QPointer(m_intake->ollamaService()));
    return preparation;
}

void ResumeQueue::preparationChanged(Preparation* preparation)
{
    // Sent for the preparation ahead as well; the rest concerns the current one only.
    Q_EMIT progressChanged();
    if (preparation != m_currentPreparation)
        return;
    // The next starts only after the current is done, so the two do not compete for OCR and the
    // model.
    if (preparation->done && !m_aheadPreparation && m_current + 1 < count() && !m_cancelling)
        m_aheadPreparation = prepare(m_current + 1);
    // With no sheet up yet, showCurrent() will pick up whatever state the preparation has reached
    // by then.
    if (!m_showingSheet || m_showingError)
        return;
    if (preparation->done)
        fillSheet();
    else
        m_intake->state()->setRecognitionProgress(preparation->recognitionProgress);
}

// The preparation ahead starts once the current one is done, so at most one of the two is
// unfinished.
QString ResumeQueue::fileBeingRead() const
{
    for (const Preparation* preparation : {m_currentPreparation.data(), m_aheadPreparation.data()}) {
        if (preparation && !preparation->done)
            return fileNameOf(preparation->path);
    }
    return {};
}

bool ResumeQueue::windowIsFree() const
{
    const IntakeState* state = m_intake->state();
    return !state->sheetIsShowing() && !state->processingError();
}

void ResumeQueue::showCurrentWhenFree()
{
    // A sheet or alert of a single résumé goes first; the state signals bring us back.
    m_waitingForWindow = !windowIsFree();
    if (!m_waitingForWindow)
        showCurrent();
}

// Shows the current entry in one of three ways: an alert alone if it has already failed, a filled
// sheet if it is ready, or a sheet in its progress state that preparationChanged() fills later.
// Needs a free window and a current preparation.
void ResumeQueue::showCurrent()
{
    Preparation* preparation = m_currentPreparation;
    IntakeState* state = m_intake->state();
    if (preparation->done && !preparation->answers) {
        // Marks the alert as the queue's own, so that followProcessingError() settles this entry
        // when the alert is answered.
        m_showingError = true;
        state->setProcessingError(preparation->error);
        Q_EMIT progressChanged();
        return;
    }
    // Nothing of an earlier résumé's reading shows on this one's sheet.
    state->setUnreadPages({});
    state->setHiddenText(QString());
    m_showingSheet = true;
    // Set by resumeStored below; when the sheet closes it decides between saving and skipped.
    m_stored = false;
    if (preparation->done) {
        // Filled before it opens: no progress state to flash.
        fillSheet();
    } else {
        state->setDataExtracted(false);
        state->setRecognitionProgress(preparation->recognitionProgress);
    }
    // The intake makes the sheet while this call sends its signal, so sheet() can be asked right
    // after.
    state->setSheetIsShowing(true);
    m_sheet = m_intake->sheet();
    if (m_sheet) {
        m_sheet->setQueuePlace(position(), count(), fileNameOf(preparation->path));
        connect(m_sheet, &ValidationSheetView::resumeStored, this, [this] {
            m_stored = true;
            // The detail pane shows the stored candidate's text without reading it again.
            if (m_currentPreparation && !m_currentPreparation->text.text.isEmpty())
                ResumeTextCache::shared().remember(m_intake->state()->pdfBytes(), m_currentPreparation->text);
        });
        // A failed save is told in the summary, not in an alert that would compete with
        // the next sheet.
        const QPointer<ResumeQueue> queue(this);
        // The answer may come when a later résumé is on screen, so the index is fixed now instead
        // of reading m_current then.
        const int index = m_current;
        m_sheet->setStoreAnswer([queue, index](const std::optional<QString>& failure) {
            if (queue)
                queue->saveAnswered(index, failure);
        });
        connect(m_sheet, &ValidationSheetView::cancelAllRequested, this, &ResumeQueue::askToCancelAll);
        Q_EMIT sheetShown(m_sheet);
    }
    Q_EMIT progressChanged();
}

// Moves the current preparation's result into the intake state, either before the sheet opens or
// while it shows its progress.
void ResumeQueue::fillSheet()
{
    Preparation* preparation = m_currentPreparation;
    IntakeState* state = m_intake->state();
    state->setRecognitionProgress(QString());
    // m_showingError is set first, so that a sheet closing under the alert does not settle the
    // résumé as skipped.
    if (!preparation->answers) {
        // Over the open sheet; its OK closes both.
        m_showingError = true;
        state->setProcessingError(preparation->error);
        return;
    }
    state->setPdf(std::move(preparation->document), std::move(preparation->bytes));
    state->setUnreadPages(preparation->text.unreadPages);
    state->setHiddenText(preparation->text.hidden.text);
    // The preparation lives on until advance(); emptied here, it no longer holds on to the PDF
    // that the state now has.
    preparation->document.reset();
    preparation->bytes.clear();
    const CatalogueSource catalogues = m_intake->catalogueSource();
    // The catalogues as they are now: a candidate stored from the sheet before counts.
    applyAnswers(*state, *preparation->answers, catalogues ? catalogues() : IntakeCatalogues{});
    // From here on a missing answer no longer means failure, so fillSheet() must run just once for
    // a preparation.
    preparation->answers.reset();
}

// Acts on closings only. The queue's own sheet settles its résumé; any other sheet may have freed
// the window the queue is waiting for.
void ResumeQueue::followSheetIsShowing()
{
    if (m_intake->state()->sheetIsShowing())
        return;
    if (m_showingSheet) {
        m_showingSheet = false;
        m_sheet = nullptr;
        // An alert over the sheet settles the résumé when it is answered.
        if (!m_showingError)
            settleCurrent(m_stored ? Outcome::saving : Outcome::skipped);
        return;
    }
    // Deferred to the event loop and tested again there, because the state can change once more
    // before the timer fires.
    if (m_waitingForWindow && m_running && windowIsFree())
        QTimer::singleShot(0, this, [this] {
            if (m_waitingForWindow && m_running && windowIsFree())
                showCurrentWhenFree();
        });
}

void ResumeQueue::followProcessingError()
{
    const std::optional<QString>& error = m_intake->state()->processingError();
    if (error)
        return;
    // Answering the alert clears the error first and closes the sheet afterwards. With both flags
    // reset here, that later closing does not settle the résumé a second time.
    if (m_showingError) {
        m_showingError = false;
        m_showingSheet = false;
        m_sheet = nullptr;
        QString reason = m_currentPreparation ? m_currentPreparation->error : QString();
        // The summary puts its own "Error: " in front, so the long prefix goes: "Error procesando
        // el currículum: el archivo no es un PDF que se pueda leer." is listed as "Error: el
        // archivo no es un PDF que se pueda leer."
        if (reason.startsWith(ResumeIntake::processingErrorPrefix))
            reason = reason.mid(ResumeIntake::processingErrorPrefix.size());
        settleCurrent(Outcome::failed, reason);
        return;
    }
    // The alert belonged to a single résumé; its going may have freed the window.
    followSheetIsShowing();
}

void ResumeQueue::settleCurrent(Outcome outcome, const QString& reason)
{
    Entry& entry = m_entries[m_current];
    // Only a pending entry is settled, so m_settled counts each entry once. One that is still
    // saving is counted too: the recruiter has finished with it.
    if (entry.outcome == Outcome::pending) {
        entry.outcome = outcome;
        entry.reason = reason;
        ++m_settled;
    }
    Q_EMIT progressChanged();
    // The intake closes its sheet and alert in the same turn: the next opens after.
    QTimer::singleShot(0, this, &ResumeQueue::advance);
}

void ResumeQueue::saveAnswered(int index, const std::optional<QString>& failure)
{
    // Only an entry waiting for its save takes an answer; a late or repeated one changes nothing.
    if (index >= count() || m_entries.at(index).outcome != Outcome::saving)
        return;
    Entry& entry = m_entries[index];
    entry.outcome = failure ? Outcome::failed : Outcome::stored;
    entry.reason = failure.value_or(QString());
    Q_EMIT progressChanged();
    // While résumés are left to check, advance() sees to the ending; this matters once only saves
    // are outstanding.
    if (m_waitingForSaves)
        finishWhenSaved();
}

void ResumeQueue::advance()
{
    if (!m_running)
        return;
    // Also stops a reading still under way: its coroutine finds the QPointer null after its next
    // wait. The pointer itself turns null with the deletion.
    delete m_currentPreparation;
    if (m_cancelling || m_current + 1 >= count()) {
        finishWhenSaved();
        return;
    }
    ++m_current;
    // The preparation ahead becomes the current one, finished or not; its pointer is then cleared
    // without deleting it.
    m_currentPreparation = m_aheadPreparation ? m_aheadPreparation.data() : prepare(m_current);
    m_aheadPreparation = nullptr;
    // One that finished while it was ahead sends no further signal, so its successor has to be
    // started here.
    if (m_currentPreparation->done && m_current + 1 < count())
        m_aheadPreparation = prepare(m_current + 1);
    Q_EMIT progressChanged();
    showCurrentWhenFree();
}

void ResumeQueue::askToCancelAll()
{
    if (!m_running || m_cancelAllQuestion)
        return;
    QWidget* over = m_sheet ? static_cast<QWidget*>(m_sheet) : m_window.data();
    // The résumé on screen is not settled yet and is included: of 5 files with 2 settled, 3 are
    // left.
    const int left = count() - m_settled;
    QMessageBox* box = makeAlert(
        over, QMessageBox::Question, QStringLiteral("Cancelar todos"),
        left == 1
            ? QStringLiteral("Queda este currículum por revisar; no se guardará.")
            : QStringLiteral("Quedan %1 currículums por revisar, este incluido; no se guardarán.").arg(left));
    box->setInformativeText(box->informativeText() +
                            QStringLiteral(" Los currículums ya guardados se conservan."));
    QPushButton* end = box->addButton(QStringLiteral("Cancelar todos"), QMessageBox::DestructiveRole);
    QPushButton* keep = box->addButton(QStringLiteral("Seguir revisando"), QMessageBox::RejectRole);
    // Enter and Escape both keep the queue going; ending it takes a deliberate click.
    box->setDefaultButton(keep);
    box->setEscapeButton(keep);
    m_cancelAllQuestion = box;
    connect(box, &QMessageBox::finished, this, [this, box, end] {
        if (box->clickedButton() == end)
            cancelAll();
    });
    box->open();
}

void ResumeQueue::cancelAll()
{
    // The run may have ended while the question was open.
    if (!m_running)
        return;
    // Set before the sheet closes, so that the advance() that follows ends the run instead of
    // opening the next résumé.
    m_cancelling = true;
    delete m_aheadPreparation;
    // The current entry is left to settleCurrent(), and entries being saved keep their outcome.
    // With 5 files, 2 of them settled and the third on screen, the last two are skipped here,
    // which brings m_settled to 4; the closing sheet makes it 5.
    for (Entry& entry : m_entries) {
        if (entry.outcome == Outcome::pending && &entry != &m_entries[m_current]) {
            entry.outcome = Outcome::skipped;
            ++m_settled;
        }
    }
    if (m_showingSheet && m_sheet) {
        // Its closing settles the current résumé, and the queue then ends.
        m_sheet->cancel();
        return;
    }
    if (m_showingSheet || m_showingError)
        return; // settled as the alert or sheet goes
    // Nothing was on screen: the queue was still waiting for the window.
    settleCurrent(Outcome::skipped);
}

// Called when no résumé is left to show and again after each save answered from then on; the run
// ends at the first call that finds no entry still saving.
void ResumeQueue::finishWhenSaved()
{
    const bool saving = std::any_of(m_entries.cbegin(), m_entries.cend(),
                                    [](const Entry& entry) { return entry.outcome == Outcome::saving; });
    // Also tells enqueue() that the queue has run out and must be set going again.
    m_waitingForSaves = saving;
    if (!saving)
        finish();
}

void ResumeQueue::finish()
{
    m_running = false;
    m_waitingForWindow = false;
    delete m_currentPreparation;
    delete m_aheadPreparation;
    QList<ImportSummaryDialog::Row> rows;
    rows.reserve(m_entries.size());
    int stored = 0;
    int skipped = 0;
    int failed = 0;
    for (const Entry& entry : std::as_const(m_entries)) {
        rows.append({fileNameOf(entry.path), outcomeText(entry)});
        // Each comparison adds 0 or 1. No entry is saving by now, and pending counts as skipped,
        // so the three counts add up to the number of rows.
        stored += entry.outcome == Outcome::stored;
        failed += entry.outcome == Outcome::failed;
        skipped += entry.outcome == Outcome::skipped || entry.outcome == Outcome::pending;
    }
    console::line(QStringLiteral("ℹ️ Résumé queue finished: %1 stored, %2 skipped, %3 failed")
                      .arg(stored)
                      .arg(skipped)
                      .arg(failed));
    if (m_window) {
        // The summary of an earlier run may still be open; the new one replaces it.
        delete m_summary;
        m_summary = new ImportSummaryDialog(rows, stored, skipped, failed, m_window);
        m_summary->open();
    }
    Q_EMIT progressChanged();
    Q_EMIT runningChanged(false);
    Q_EMIT finished();
}

#include "resumequeue.moc"
