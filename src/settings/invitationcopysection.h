#pragma once

#include "formsection.h"

class QLineEdit;
class QPushButton;
class SymbolLabel;

// The General pane's section for the address put in copy of every interview
// invitation. The field is a working copy of AppSettings' invitationCcAddress,
// reloaded whenever the section is shown; "Save" stores it when it is empty or one
// e-mail address, and says which it was.
class InvitationCopySection : public FormSection
{
    Q_OBJECT
public:
    explicit InvitationCopySection(QWidget* parent = nullptr);

    QLineEdit* addressField() const { return m_field; }
    QPushButton* saveButton() const { return m_saveButton; }
    SymbolLabel* errorRow() const { return m_errorRow; }
    SymbolLabel* confirmationRow() const { return m_confirmationRow; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void save();

    QLineEdit* m_field;
    SymbolLabel* m_errorRow;
    SymbolLabel* m_confirmationRow;
    QPushButton* m_saveButton;
};
