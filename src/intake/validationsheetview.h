#pragma once

#include "resumestore.h"
#include "validatedresume.h"

#include <QDialog>
#include <QHash>
#include <QPointer>

class IntakeState;
class Model;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTextBrowser;
class SegmentedControl;
class TokenField;

// The sheet's two tabs; each case's text value is its own name.
enum class valuetypesTagTypes
{
    extracted,
    generated,
};

// The sheet over the main window in which the recruiter checks a dropped résumé. While
// the model works it shows a progress message and nothing to press; once the intake has
// filled in the candidate, the extracted data and the generated texts in two tabs. It
// edits the intake state in place, both ways, and owns nothing but its tab choice. It
// closes itself through the state (sheetIsShowing), by Cancel (also Escape) or by a
// store that passes its checks.
class ValidationSheetView : public QDialog
{
    Q_OBJECT
public:
    static constexpr QSize formSize{700, 500};

    // The six token fields, in-catalogue and out-of-catalogue for each list.
    enum class Tokens
    {
        techSkills,
        techSkills2,
        softSkills,
        softSkills2,
        languages,
        languages2,
    };

    ValidationSheetView(IntakeState* state, Model* model, QWidget* window);

    // The model, when the window has it only after the sheet opened (a résumé handed
    // over at start-up): the store needs it, the token fields keep their catalogues.
    void setModel(Model* model);

    valuetypesTagTypes valuetype() const { return m_valuetype; }
    void setValuetype(valuetypesTagTypes valuetype);
    bool isShowingForm() const;

    // OK: checks the five required texts, asks before replacing a stored candidate of the
    // same e-mail, closes the sheet and stores the candidate without waiting for the
    // records service.
    void storeValidatedResume();
    // Cancel: closes the sheet; the fields keep their values.
    void cancel();

    // In a queue of résumés: a bar above both states with "Currículum K de N", the file
    // name and "Cancelar todos" (which only asks the queue, through cancelAllRequested).
    void setQueuePlace(int position, int count, const QString& fileName);
    // Where the service's answer to this sheet's store goes, in place of the failure alert.
    void setStoreAnswer(resumestore::StoreAnswer answer) { m_storeAnswer = std::move(answer); }
    QLabel* queuePlaceText() const { return m_queuePlace; }
    QLabel* queueFileText() const { return m_queueFile; }
    QPushButton* cancelAllButton() const { return m_cancelAll; }

    // The parts, for tests.
    QLineEdit* nameField() const { return m_name; }
    QLineEdit* professionField() const { return m_profession; }
    QLineEdit* emailField() const { return m_email; }
    QPlainTextEdit* summaryEditor() const { return m_summary; }
    QPlainTextEdit* invitationMailEditor() const { return m_invitationMail; }
    TokenField* tokenField(Tokens which) const { return m_tokens.value(which); }
    QRadioButton* masculineButton() const { return m_masculine; }
    QRadioButton* feminineButton() const { return m_feminine; }
    QLabel* genderEmoji() const { return m_emoji; }
    SegmentedControl* tabs() const { return m_tabs; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }
    QLabel* progressText() const { return m_progressText; }
    QLabel* recognitionProgressText() const { return m_recognitionProgressText; }
    // Above the tabs: the pages OCR could not read, one line each; hidden when none.
    QLabel* unreadPagesNotice() const { return m_unreadPagesNotice; }
    // The warning at the end of a required row; it stays in place when not shown.
    QLabel* warning(RequiredText which) const { return m_warnings.value(which); }
    bool isWarningShown(RequiredText which) const;
    QMessageBox* duplicateAlert() const { return m_duplicateAlert; }
    // Over the tabs from the start while a stored candidate has the e-mail in the form.
    QLabel* duplicateNote() const { return m_duplicateNote; }
    // The editor of a required text, on whichever tab it is.
    QWidget* requiredField(RequiredText which) const;
    // Above the tabs while the résumé holds text its pages do not show: the warning and,
    // read-only, that text.
    QWidget* hiddenTextWarning() const { return m_hiddenTextWarning; }
    QTextBrowser* hiddenTextView() const { return m_hiddenTextView; }

    // What the sheet shows of a hidden text: up to 2,000 characters, then "…".
    static QString shownHiddenText(const QString& hidden);

    static QString emojiForGender(const QString& gender);

public Q_SLOTS:
    void reject() override;

Q_SIGNALS:
    // OK passed its checks: the candidate goes to the store and the sheet closes next.
    void resumeStored();
    void cancelAllRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* buildProgressPage();
    void growToTheWholeForm();
    bool eventFilter(QObject* watched, QEvent* event) override;
    QWidget* buildFormPage();
    QWidget* buildHiddenTextWarning(QWidget* parent);
    void followHiddenText();
    QWidget* buildExtractedTab();
    QWidget* buildGeneratedTab();
    QLabel* addWarning(RequiredText which);
    QWidget* tokenRow(const QString& label, Tokens inCatalogue, Tokens outOfCatalogue,
                      const QStringList& catalogue);
    void bindLine(QLineEdit* field, const QString& (IntakeState::*get)() const,
                  void (IntakeState::*set)(const QString&), void (IntakeState::*changed)());
    void bindEditor(QPlainTextEdit* editor, const QString& (IntakeState::*get)() const,
                    void (IntakeState::*set)(const QString&), void (IntakeState::*changed)());
    void bindTokens(Tokens which, const QStringList& (IntakeState::*get)() const,
                    void (IntakeState::*set)(const QStringList&), void (IntakeState::*changed)());
    void followGender();
    void followDataExtracted();
    void followUnreadPages();
    void updateWarnings();
    void updateDuplicateNote();
    void showRequiredField(RequiredText which);
    void store();
    QWidget* buildQueueBar();
    void fitSize();

    QPointer<IntakeState> m_state;
    QPointer<Model> m_model;
    QPointer<QWidget> m_window;
    resumestore::StoreAnswer m_storeAnswer;
    valuetypesTagTypes m_valuetype = valuetypesTagTypes::extracted;

    QStackedWidget* m_pages = nullptr;
    QWidget* m_progressPage = nullptr;
    QWidget* m_formPage = nullptr;
    QLabel* m_progressText = nullptr;
    QLabel* m_recognitionProgressText = nullptr;
    QLabel* m_unreadPagesNotice = nullptr;
    SegmentedControl* m_tabs = nullptr;
    QStackedWidget* m_tabPages = nullptr;
    QLabel* m_emoji = nullptr;
    QButtonGroup* m_genders = nullptr;
    QRadioButton* m_masculine = nullptr;
    QRadioButton* m_feminine = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_profession = nullptr;
    QLineEdit* m_email = nullptr;
    QPlainTextEdit* m_summary = nullptr;
    QPlainTextEdit* m_invitationMail = nullptr;
    QHash<Tokens, TokenField*> m_tokens;
    QHash<RequiredText, QLabel*> m_warnings;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_ok = nullptr;
    QLabel* m_duplicateNote = nullptr;
    QPointer<QMessageBox> m_duplicateAlert;
    QWidget* m_queueBar = nullptr;
    QLabel* m_queuePlace = nullptr;
    QLabel* m_queueFile = nullptr;
    QPushButton* m_cancelAll = nullptr;
    QWidget* m_hiddenTextWarning = nullptr;
    QTextBrowser* m_hiddenTextView = nullptr;
};
