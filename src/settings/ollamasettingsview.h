#pragma once

#include <chrono>
#include <optional>
#include <QString>
#include <QStringView>
#include <QWidget>

class QLineEdit;
class QPushButton;
class SymbolLabel;

// The pane in which the recruiter sets the Ollama server address. The field is a
// working copy of AppSettings::shared().ollamaURL(), reloaded every time the pane is
// shown; "Save" checks it and stores the trimmed address, then confirms for a while.
// Below it, the copy address of the invitation mails (InvitationCopySection).
class OllamaSettingsView : public QWidget
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultConfirmationDuration{3000};
    static constexpr QStringView savedText = u"Settings saved! Restart the app to apply changes.";

    explicit OllamaSettingsView(QWidget* parent = nullptr);

    // How long the confirmation of a save stays; tests shorten it. Saves already made
    // keep theirs.
    void setConfirmationDuration(std::chrono::milliseconds duration) { m_confirmationDuration = duration; }

    QString urlText() const;
    bool showingSaveConfirmation() const { return m_showingSaveConfirmation; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void save();
    void reset();
    void updateResetButton();
    void updateSaveButton();
    void setErrorMessage(const std::optional<QString>& message);
    void setShowingSaveConfirmation(bool showing);

    std::chrono::milliseconds m_confirmationDuration = defaultConfirmationDuration;
    bool m_showingSaveConfirmation = false;
    std::optional<QString> m_errorMessage;

    QLineEdit* m_urlField;
    QPushButton* m_resetButton;
    SymbolLabel* m_errorRow;
    SymbolLabel* m_confirmationRow;
    QPushButton* m_saveButton;
};
