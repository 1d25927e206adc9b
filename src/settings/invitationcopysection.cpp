/*
 * Loads, checks and stores a single address. Each new showing copies the stored address into the
 * field and clears the messages of the last save. A click on the button runs save(), which passes
 * the text through invitationCcAddressToSave() and then either writes the result to AppSettings or
 * shows the error. The error and confirmation rows start hidden and share one line with the
 * button, and save() hides one whenever it shows the other.
 */
#include "invitationcopysection.h"

#include "formparts.h"
#include "invitationccaddress.h"
#include "settings/store/appsettings.h"
#include "widgets/symbollabel.h"
#include "widgets/textstyles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

constexpr int rowSpacing = 12;
constexpr int messageRowMargin = 4;

SymbolLabel* messageRow(const QString& symbol, const QColor& color, QWidget* parent)
{
    auto* row = new SymbolLabel(symbol, color, QString(), textstyles::subheadline(),
                                textstyles::formSecondaryText(), parent);
    row->setContentsMargins(0, messageRowMargin, 0, messageRowMargin);
    row->useSecondaryText();
    // Once is enough here, since neither row changes its symbol later; a row that does must be
    // named again after each change.
    formparts::nameSymbol(row);
    // Qt shows children together with their parent unless they were hidden explicitly, so without
    // this both empty rows would appear with the section.
    row->hide();
    return row;
}

} // namespace

InvitationCopySection::InvitationCopySection(QWidget* parent)
    : FormSection(rowSpacing, 8, parent)
    , m_field(new QLineEdit(this))
    , m_errorRow(messageRow(QStringLiteral("exclamationmark.triangle.fill"), textstyles::orange(), this))
    , m_confirmationRow(messageRow(QStringLiteral("checkmark.circle.fill"), textstyles::green(), this))
    , m_saveButton(new QPushButton(QStringLiteral("Save"), this))
{
    setObjectName(QStringLiteral("invitationCopySection"));
    rows()->addWidget(formparts::headline(QStringLiteral("Invitation Copy Address"), this));
    rows()->addWidget(formparts::hint(
        QStringLiteral("Every interview invitation is addressed in copy to it. Leave it empty for no copy."),
        this));

    m_field->setObjectName(QStringLiteral("ccAddressField"));
    m_field->setPlaceholderText(QStringLiteral("recruiting@example.com"));
    m_field->setAccessibleName(QStringLiteral("Invitation Copy Address"));
    m_field->setClearButtonEnabled(true);
    rows()->addWidget(m_field);
    m_errorRow->setObjectName(QStringLiteral("ccErrorRow"));
    m_confirmationRow->setObjectName(QStringLiteral("ccConfirmationRow"));

    // What the last save did, beside the button, so the pane fits its window.
    auto* saveLine = new QHBoxLayout;
    saveLine->setSpacing(rowSpacing);
    saveLine->addWidget(m_errorRow, 1);
    saveLine->addWidget(m_confirmationRow, 1);
    // With both messages hidden, this spacer takes the free width and keeps the button at the
    // trailing edge. With one shown, the message's stretch of 1 against 0 here gives it the room
    // instead.
    saveLine->addStretch(0);
    m_saveButton->setObjectName(QStringLiteral("ccSaveButton"));
    m_saveButton->setAccessibleName(QStringLiteral("Save Invitation Copy Address"));
    formparts::makeProminent(m_saveButton);
    saveLine->addWidget(m_saveButton, 0, Qt::AlignTop);
    rows()->addLayout(saveLine);

    connect(m_saveButton, &QPushButton::clicked, this, &InvitationCopySection::save);
    // What was said about the last save no longer holds once the text changes.
    connect(m_field, &QLineEdit::textEdited, this, [this] {
        m_errorRow->hide();
        m_confirmationRow->hide();
    });
}

void InvitationCopySection::showEvent(QShowEvent* event)
{
    FormSection::showEvent(event);
    // A window coming back from being minimised is not a new showing of the pane.
    if (event->spontaneous())
        return;
    // Text typed but not saved is replaced here. setText() does not emit textEdited, so the
    // handler that hides the messages does not run and they are hidden by hand below.
    m_field->setText(AppSettings::shared().invitationCcAddress());
    m_errorRow->hide();
    m_confirmationRow->hide();
}

void InvitationCopySection::save()
{
    const tl::expected<QString, QString> address = invitationCcAddressToSave(m_field->text());
    if (!address) {
        m_errorRow->setText(address.error());
        m_errorRow->show();
        m_confirmationRow->hide();
        return;
    }
    AppSettings::shared().setInvitationCcAddress(*address);
    m_field->setText(*address);
    m_errorRow->hide();
    m_confirmationRow->setText(address->isEmpty() ? QStringLiteral("Invitations are sent with no copy.")
                                                  : QStringLiteral("Invitations are sent in copy to ") +
                                                        *address + QStringLiteral("."));
    m_confirmationRow->show();
}
