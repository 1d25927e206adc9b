#pragma once

#include "importsummarydialog.h"

#include <optional>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QWidget;
class ResumeIntake;
class ValidationSheetView;

// Many résumés in one go: each file goes through the same intake and the same sheet as a
// dropped one, in turn. While the recruiter checks one résumé the next is read and its
// two chat requests run, one résumé ahead and never more, so the model server has one
// résumé at a time and nothing is wasted when the recruiter stops; when the recruiter
// is the slower, the next sheet opens filled at once. The sheet shows "Currículum K de
// N"; Cancel skips, "Cancelar todos" ends after asking; an intake error shows the intake
// alert and its OK goes on. At the end one summary lists every file with its outcome.
//
// Only the file names and their outcomes grow with the queue: the bytes of one résumé
// ahead are held besides the one in the sheet. Files are read, and their text taken,
// off the GUI thread.
class ResumeQueue : public QObject
{
    Q_OBJECT
public:
    enum class Outcome
    {
        pending,
        saving, // sent to the records service, its answer awaited
        stored,
        skipped,
        failed,
    };
    struct Entry
    {
        QString path;
        Outcome outcome = Outcome::pending;
        QString reason; // of a failure, in the recruiter's words
    };

    static QString outcomeText(const Entry& entry);

    // Uses the intake's state, sheet, alert, model and language-model client.
    ResumeQueue(ResumeIntake* intake, QWidget* window);
    ~ResumeQueue() override;

    // Adds files to the queue, starting it when it is not running; while it runs they
    // join its end.
    void enqueue(const QStringList& paths);
    bool isRunning() const { return m_running; }

    const QList<Entry>& entries() const { return m_entries; }
    int count() const { return int(m_entries.size()); }
    // 1-based place of the résumé the sheet is for (or waits for).
    int position() const { return m_current + 1; }
    int settledCount() const { return m_settled; }
    // The file whose reading or model answers are awaited; empty when none is.
    QString fileBeingRead() const;

    // Asks whether to end the queue, over the sheet; ends it on yes.
    void askToCancelAll();
    // Ends at once: the résumé in the sheet and those not reached are skipped; nothing
    // stored is touched.
    void cancelAll();

    // The parts, for the window and its tests.
    QMessageBox* cancelAllQuestion() const { return m_cancelAllQuestion; }
    ImportSummaryDialog* summary() const { return m_summary; }

    // The résumés whose chat requests have started, as a count, for tests that check
    // the queue never runs two ahead.
    int preparationsStarted() const { return m_preparationsStarted; }

Q_SIGNALS:
    // Position, count, settled files or the file being read changed.
    void progressChanged();
    void runningChanged(bool running);
    // A sheet of the queue is on screen (the window adds its own keys to it).
    void sheetShown(ValidationSheetView* sheet);
    void finished();

private:
    class Preparation;

    Preparation* prepare(int index);
    bool windowIsFree() const;
    void preparationChanged(Preparation* preparation);
    void showCurrentWhenFree();
    void showCurrent();
    void fillSheet();
    void followSheetIsShowing();
    void followProcessingError();
    void settleCurrent(Outcome outcome, const QString& reason = {});
    void saveAnswered(int index, const std::optional<QString>& failure);
    void advance();
    // Ends once no save is awaited: the summary tells how each one ended.
    void finishWhenSaved();
    void finish();

    ResumeIntake* m_intake;
    QPointer<QWidget> m_window;
    QList<Entry> m_entries;
    bool m_running = false;
    int m_current = -1;
    int m_settled = 0;
    int m_preparationsStarted = 0;
    // The current résumé's preparation and the one ahead; nothing further.
    QPointer<Preparation> m_currentPreparation;
    QPointer<Preparation> m_aheadPreparation;
    // The window's intake state belongs to the queue's current résumé: its sheet, or its alert.
    bool m_showingSheet = false;
    bool m_showingError = false;
    bool m_stored = false;
    bool m_cancelling = false;
    bool m_waitingForWindow = false;
    bool m_waitingForSaves = false;
    QPointer<ValidationSheetView> m_sheet;
    QPointer<QMessageBox> m_cancelAllQuestion;
    QPointer<ImportSummaryDialog> m_summary;
};
