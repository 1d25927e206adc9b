/*
 * Builds and runs a small form for editing the server address. The constructor lays out the
 * widgets, connects their signals and then sets the first state of both buttons by hand. Showing
 * the pane copies the stored address into the field; typing and resetting change the field alone,
 * and a successful save is what writes to AppSettings. The store answers a write with
 * ollamaURLChanged, so the visibility of Reset follows the stored address, while the enabled state
 * of Save follows the field's text.
 */
#include "ollamasettingsview.h"

#include "formparts.h"
#include "formsection.h"
#include "invitationcopysection.h"
#include "serveraddress.h"
#include "settings/store/appsettings.h"
#include "settingsurlexample.h"
#include "widgets/symbollabel.h"
#include "widgets/textstyles.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int addressRowSpacing = 12;
constexpr int exampleRowSpacing = 8;
constexpr int messageRowMargin = 4;
// The least width of the title column; the constructor widens it when a title needs more.
constexpr int exampleTitleWidth = 100;

} // namespace

OllamaSettingsView::OllamaSettingsView(QWidget* parent)
    : QWidget(parent)
{
    setAccessibleName(QStringLiteral("General"));
    setAccessibleDescription(QStringLiteral("The address of the Ollama server"));
    QVBoxLayout* sections = nullptr;
    formparts::formPage(this, &sections);
    const QString defaultURL = AppSettings::defaultOllamaURL.toString();

    auto* address = new FormSection(addressRowSpacing);
    address->setObjectName(QStringLiteral("addressSection"));
    address->rows()->addWidget(formparts::headline(QStringLiteral("Ollama Server URL"), address));
    address->rows()->addWidget(
        formparts::hint(QStringLiteral("Enter the URL where your Ollama server is running"), address));

    auto* fieldLine = new QHBoxLayout;
    fieldLine->setSpacing(8);
    m_urlField = new QLineEdit(address);
    m_urlField->setObjectName(QStringLiteral("urlField"));
    m_urlField->setPlaceholderText(defaultURL);
    m_urlField->setAccessibleName(QStringLiteral("Ollama Server URL"));
    m_urlField->setAccessibleDescription(
        QStringLiteral("The address of the Ollama server, with http:// or https://"));
    fieldLine->addWidget(m_urlField, 1);
    m_resetButton = new QPushButton(QStringLiteral("Reset"), address);
    m_resetButton->setObjectName(QStringLiteral("resetButton"));
    // Qt makes push buttons inside a dialog auto-default, where Return could press Reset; this
    // rules that out.
    m_resetButton->setAutoDefault(false);
    m_resetButton->setAccessibleDescription(QStringLiteral("Puts the default server address into the field"));
    fieldLine->addWidget(m_resetButton);
    address->rows()->addLayout(fieldLine);

    // Starts hidden and without text, because setErrorMessage() supplies both the text and the
    // visibility.
    m_errorRow =
        new SymbolLabel(QStringLiteral("exclamationmark.triangle.fill"), textstyles::orange(), QString(),
                        textstyles::subheadline(), textstyles::formSecondaryText(), address);
    m_errorRow->setObjectName(QStringLiteral("errorRow"));
    m_errorRow->setContentsMargins(0, messageRowMargin, 0, messageRowMargin);
    m_errorRow->useSecondaryText();
    formparts::nameSymbol(m_errorRow);
    m_errorRow->hide();

    // The text is fixed here, so setShowingSaveConfirmation() has nothing to switch but the
    // visibility.
    m_confirmationRow =
        new SymbolLabel(QStringLiteral("checkmark.circle.fill"), textstyles::green(), savedText.toString(),
                        textstyles::subheadline(), textstyles::formSecondaryText(), address);
    m_confirmationRow->setObjectName(QStringLiteral("confirmationRow"));
    m_confirmationRow->setContentsMargins(0, messageRowMargin, 0, messageRowMargin);
    m_confirmationRow->useSecondaryText();
    formparts::nameSymbol(m_confirmationRow);
    m_confirmationRow->hide();

    // What the last save did, beside the button, so the pane fits its window.
    auto* saveLine = new QHBoxLayout;
    saveLine->setSpacing(addressRowSpacing);
    // Hidden widgets take no room in a Qt layout, and save() leaves at most one of these two rows
    // showing, so they can share one place.
    saveLine->addWidget(m_errorRow, 1);
    saveLine->addWidget(m_confirmationRow, 1);
    // With both rows hidden this spacer takes up the free width and keeps Save at the end of the
    // line.
    saveLine->addStretch(0);
    m_saveButton = new QPushButton(QStringLiteral("Save"), address);
    m_saveButton->setObjectName(QStringLiteral("saveButton"));
    formparts::makeProminent(m_saveButton);
    m_saveButton->setAccessibleDescription(QStringLiteral("Checks and stores the server address"));
    saveLine->addWidget(m_saveButton, 0, Qt::AlignTop);
    address->rows()->addLayout(saveLine);
    sections->addWidget(address);

    auto* examples = new FormSection(exampleRowSpacing);
    examples->setObjectName(QStringLiteral("examplesSection"));
    examples->rows()->addWidget(formparts::headline(QStringLiteral("Examples"), examples));
    const QFont exampleFont = textstyles::subheadline();
    // One column for the titles, as wide as the widest in the desktop's font.
    int titleWidth = exampleTitleWidth;
    // The constant is the floor, and 2 pixels of slack go onto each title before the comparison:
    // titles measuring 80, 95 and 130 would give 100, 100 and then 132.
    for (const SettingsURLExample& example : settingsURLExamples())
        titleWidth = qMax(titleWidth, QFontMetrics(exampleFont).horizontalAdvance(example.title) + 2);
    for (const SettingsURLExample& example : settingsURLExamples()) {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        QLabel* title = formparts::secondaryLabel(example.title, exampleFont, examples);
        // Each example is a layout of its own, so only an equal fixed width makes the addresses
        // start at the same place.
        title->setFixedWidth(titleWidth);
        line->addWidget(title);
        line->addWidget(
            formparts::secondaryLabel(example.url, textstyles::monospaced(exampleFont), examples));
        line->addStretch(1);
        examples->rows()->addLayout(line);
    }
    sections->addWidget(examples);
    // The examples belong to the server address; the copy address comes after them.
    sections->addWidget(new InvitationCopySection);
    sections->addStretch(1);

    // Return in the field saves, as the pane's default button would in a dialog (the
    // pane is a page of a window, where no button is a default by itself).
    m_saveButton->setDefault(true);
    // Goes through the button instead of calling save(), so Return obeys the same rule as a mouse
    // click: with nothing but blanks in the field Save is disabled and nothing happens.
    connect(m_urlField, &QLineEdit::returnPressed, this, [this] {
        if (m_saveButton->isEnabled())
            m_saveButton->click();
    });
    // textChanged also fires for setText(), so the reload in showEvent() and reset() update Save
    // too; textEdited would miss both.
    connect(m_urlField, &QLineEdit::textChanged, this, &OllamaSettingsView::updateSaveButton);
    connect(m_resetButton, &QPushButton::clicked, this, &OllamaSettingsView::reset);
    connect(m_saveButton, &QPushButton::clicked, this, &OllamaSettingsView::save);
    // The store outlives the pane; naming this object as the receiver makes Qt drop the connection
    // when the pane is destroyed.
    connect(&AppSettings::shared(), &AppSettings::ollamaURLChanged, this,
            &OllamaSettingsView::updateResetButton);

    // No signal has fired yet. The field is still empty, so Save starts disabled until showEvent()
    // fills in the stored address.
    updateResetButton();
    updateSaveButton();
}

QString OllamaSettingsView::urlText() const
{
    return m_urlField->text();
}

void OllamaSettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A window coming back from being minimised is not a new showing of the pane.
    if (event->spontaneous())
        return;
    // The rows keep what they showed; only the field starts again from the store.
    m_urlField->setText(AppSettings::shared().ollamaURL());
}

void OllamaSettingsView::save()
{
    const tl::expected<QString, QString> address = serverAddressToSave(m_urlField->text());
    if (!address) {
        setErrorMessage(address.error());
        setShowingSaveConfirmation(false);
        return;
    }
    // Emits ollamaURLChanged before it returns, so Reset already matches the new address when the
    // confirmation appears.
    AppSettings::shared().setOllamaURL(*address);
    setErrorMessage(std::nullopt);
    // With 3000 ms, saves at 0 s and 2 s are both confirmed until the first timer fires at 3 s;
    // the second timer, at 5 s, finds the row already hidden.
    setShowingSaveConfirmation(true);
    // Never cancelled: a second save within the time does not extend the first one's.
    QTimer::singleShot(m_confirmationDuration, this, [this] { setShowingSaveConfirmation(false); });
}

// Stores nothing: the default takes effect only after Save, and until then Reset stays visible
// because the stored address has not changed.
void OllamaSettingsView::reset()
{
    m_urlField->setText(AppSettings::defaultOllamaURL.toString());
}

// Asks the store, not the field, so typing a different address does not bring the button up.
void OllamaSettingsView::updateResetButton()
{
    m_resetButton->setVisible(offersServerAddressReset(AppSettings::shared().ollamaURL()));
}

// Tests for blank text only: "abc" enables Save, and save() then refuses it with the scheme error.
void OllamaSettingsView::updateSaveButton()
{
    m_saveButton->setEnabled(canSaveServerAddress(m_urlField->text()));
}

// None empties the row as well as hiding it, so no old error text is left in it.
void OllamaSettingsView::setErrorMessage(const std::optional<QString>& message)
{
    m_errorMessage = message;
    m_errorRow->setText(message.value_or(QString()));
    m_errorRow->setVisible(message.has_value());
}

// Hiding an already hidden row does nothing, so timers of overlapping saves may each call this.
void OllamaSettingsView::setShowingSaveConfirmation(bool showing)
{
    m_showingSaveConfirmation = showing;
    m_confirmationRow->setVisible(showing);
}
