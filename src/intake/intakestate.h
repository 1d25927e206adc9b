#pragma once

#include <memory>
#include <optional>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QPdfDocument;

// The résumé intake's state: one object for the main window's lifetime, written only
// on the GUI thread. The intake task writes its results here and the validation sheet
// edits the same fields in place, so what the recruiter sees is always this object.
// Every field has its own change signal, sent only when the value changes.
class IntakeState : public QObject
{
    Q_OBJECT
public:
    static inline const QString masculine = QStringLiteral("Masculino");
    static inline const QString feminine = QStringLiteral("Femenino");

    explicit IntakeState(QObject* parent = nullptr);
    ~IntakeState() override;

    // A drag carrying a PDF is over the window.
    bool isTargeted() const { return m_isTargeted; }
    void setTargeted(bool targeted) { assign(m_isTargeted, targeted, &IntakeState::isTargetedChanged); }
    bool sheetIsShowing() const { return m_sheetIsShowing; }
    void setSheetIsShowing(bool showing)
    {
        assign(m_sheetIsShowing, showing, &IntakeState::sheetIsShowingChanged);
    }

    // The last dropped PDF that opened, and the bytes it was read from: a QPdfDocument
    // cannot write itself back, and the bytes are what is stored.
    const std::shared_ptr<QPdfDocument>& pdfDocument() const { return m_pdfDocument; }
    const QByteArray& pdfBytes() const { return m_pdfBytes; }
    void setPdf(std::shared_ptr<QPdfDocument> document, QByteArray bytes);

    const QString& gender() const { return m_gender; }
    void setGender(const QString& value) { assign(m_gender, value, &IntakeState::genderChanged); }
    const QString& name() const { return m_name; }
    void setName(const QString& value) { assign(m_name, value, &IntakeState::nameChanged); }
    const QString& profession() const { return m_profession; }
    void setProfession(const QString& value) { assign(m_profession, value, &IntakeState::professionChanged); }
    const QString& email() const { return m_email; }
    void setEmail(const QString& value) { assign(m_email, value, &IntakeState::emailChanged); }
    const QString& invitationMail() const { return m_invitationMail; }
    void setInvitationMail(const QString& value)
    {
        assign(m_invitationMail, value, &IntakeState::invitationMailChanged);
    }
    const QString& summarizedText() const { return m_summarizedText; }
    void setSummarizedText(const QString& value)
    {
        assign(m_summarizedText, value, &IntakeState::summarizedTextChanged);
    }

    // Skills and languages the catalogues hold (…Tokens) and those they do not (…Tokens2).
    const QStringList& techSkillsTokens() const { return m_techSkillsTokens; }
    void setTechSkillsTokens(const QStringList& value)
    {
        assign(m_techSkillsTokens, value, &IntakeState::techSkillsTokensChanged);
    }
    const QStringList& techSkillsTokens2() const { return m_techSkillsTokens2; }
    void setTechSkillsTokens2(const QStringList& value)
    {
        assign(m_techSkillsTokens2, value, &IntakeState::techSkillsTokens2Changed);
    }
    const QStringList& softSkillsTokens() const { return m_softSkillsTokens; }
    void setSoftSkillsTokens(const QStringList& value)
    {
        assign(m_softSkillsTokens, value, &IntakeState::softSkillsTokensChanged);
    }
    const QStringList& softSkillsTokens2() const { return m_softSkillsTokens2; }
    void setSoftSkillsTokens2(const QStringList& value)
    {
        assign(m_softSkillsTokens2, value, &IntakeState::softSkillsTokens2Changed);
    }
    const QStringList& languageTokens() const { return m_languageTokens; }
    void setLanguageTokens(const QStringList& value)
    {
        assign(m_languageTokens, value, &IntakeState::languageTokensChanged);
    }
    const QStringList& languageTokens2() const { return m_languageTokens2; }
    void setLanguageTokens2(const QStringList& value)
    {
        assign(m_languageTokens2, value, &IntakeState::languageTokens2Changed);
    }

    // The model's answers have been read into the fields; until then the sheet shows
    // its progress state.
    bool dataExtracted() const { return m_dataExtracted; }
    void setDataExtracted(bool value) { assign(m_dataExtracted, value, &IntakeState::dataExtractedChanged); }

    // Which page OCR is reading ("Reconociendo texto de la página N de M") while it reads
    // the pages of a scanned résumé; empty otherwise. Shown below the progress text.
    const QString& recognitionProgress() const { return m_recognitionProgress; }
    void setRecognitionProgress(const QString& value)
    {
        assign(m_recognitionProgress, value, &IntakeState::recognitionProgressChanged);
    }

    // The pages of the dropped résumé that OCR saw marks on but could not read, numbered
    // from 1; the candidate's data comes from the other pages, and the sheet says so.
    const QList<int>& unreadPages() const { return m_unreadPages; }
    void setUnreadPages(const QList<int>& pages)
    {
        assign(m_unreadPages, pages, &IntakeState::unreadPagesChanged);
    }

    // What the résumé's text layer holds that its pages do not show, kept out of the
    // prompts; the sheet shows it with a warning. Empty when there is none, or while the
    // résumé is being read.
    const QString& hiddenText() const { return m_hiddenText; }
    void setHiddenText(const QString& value) { assign(m_hiddenText, value, &IntakeState::hiddenTextChanged); }

    // While present, the intake error alert is shown with this text.
    const std::optional<QString>& processingError() const { return m_processingError; }
    void setProcessingError(const std::optional<QString>& value)
    {
        assign(m_processingError, value, &IntakeState::processingErrorChanged);
    }

Q_SIGNALS:
    void isTargetedChanged();
    void sheetIsShowingChanged();
    void pdfDocumentChanged();
    void genderChanged();
    void nameChanged();
    void professionChanged();
    void emailChanged();
    void invitationMailChanged();
    void summarizedTextChanged();
    void techSkillsTokensChanged();
    void techSkillsTokens2Changed();
    void softSkillsTokensChanged();
    void softSkillsTokens2Changed();
    void languageTokensChanged();
    void languageTokens2Changed();
    void dataExtractedChanged();
    void processingErrorChanged();
    void recognitionProgressChanged();
    void unreadPagesChanged();
    void hiddenTextChanged();

private:
    template <class T> void assign(T& field, const T& value, void (IntakeState::*changed)())
    {
        if (field == value)
            return;
        field = value;
        Q_EMIT(this->*changed)();
    }

    bool m_isTargeted = false;
    bool m_sheetIsShowing = false;
    std::shared_ptr<QPdfDocument> m_pdfDocument;
    QByteArray m_pdfBytes;
    QString m_gender = masculine;
    QString m_name;
    QString m_profession;
    QString m_email;
    QString m_invitationMail;
    QString m_summarizedText;
    QStringList m_techSkillsTokens;
    QStringList m_techSkillsTokens2;
    QStringList m_softSkillsTokens;
    QStringList m_softSkillsTokens2;
    QStringList m_languageTokens;
    QStringList m_languageTokens2;
    bool m_dataExtracted = false;
    std::optional<QString> m_processingError;
    QString m_recognitionProgress;
    QList<int> m_unreadPages;
    QString m_hiddenText;
};
