/*
 * Shows the dialog in which a recruiter corrects and confirms a résumé's data. The intake state
 * holds that data: edits are written to it, and its change signals bring the widgets up to date.
 * Its dataExtracted flag chooses between a progress page and a form with two tabs. OK checks the
 * required texts, asks before replacing a résumé with the same e-mail, then builds a record and
 * hands it to the store. Cancel and store() clear the state's flags and leave it to others to take
 * the sheet down.
 */
#include "validationsheetview.h"

#include "app/model.h"
#include "intakestate.h"
#include "records_client/apirequest.h"
#include "resumestore.h"
#include "widgets/alertbox.h"
#include "widgets/progressspinner.h"
#include "widgets/readonlytextview.h"
#include "widgets/segmentedcontrol.h"
#include "widgets/symbols.h"
#include "widgets/textstyles.h"
#include "widgets/themecolours.h"
#include "widgets/tokenfield.h"

#include <algorithm>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

constexpr int warningSide = 16;
constexpr int horizontalInset = 16;

QLabel* boldLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QLabel* caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    themecolours::useSecondaryText(label, QPalette::Window);
    return label;
}

// At a device pixel ratio of 2 the clear pixmap is 32 by 32 real pixels, which the ratio set on it
// turns back into 16 by 16 logical ones. It has to be filled because a new QPixmap has undefined
// contents.
QPixmap warningPixmap(bool shown, qreal devicePixelRatio)
{
    if (shown)
        return symbols::pixmap(u"exclamationmark.triangle.fill", QSize(warningSide, warningSide),
                               textstyles::orange(), devicePixelRatio);
    QPixmap clear(QSize(warningSide, warningSide) * devicePixelRatio);
    clear.setDevicePixelRatio(devicePixelRatio);
    clear.fill(Qt::transparent);
    return clear;
}

} // namespace

// The state must not be null, since the form's builders connect to it and read from it directly;
// the model may be null. The window hints ask for a title but no close button.
ValidationSheetView::ValidationSheetView(IntakeState* state, Model* model, QWidget* window)
    : QDialog(window, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_state(state)
    , m_model(model)
    , m_window(window)
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Validación de la información"));
    setAccessibleName(QStringLiteral("Validación de la información"));

    m_pages = new QStackedWidget(this);
    m_progressPage = buildProgressPage();
    m_formPage = buildFormPage();
    m_pages->addWidget(m_progressPage);
    m_pages->addWidget(m_formPage);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The bar has to exist before followDataExtracted() runs below, because fitSize() reads it.
    layout->addWidget(buildQueueBar());
    layout->addWidget(m_pages);

    connect(m_state, &IntakeState::dataExtractedChanged, this, &ValidationSheetView::followDataExtracted);
    // The signal reports later changes only, so the page for the present state is chosen by a
    // direct call.
    followDataExtracted();
    if (m_model)
        connect(m_model, &Model::dbRecordsChanged, this, &ValidationSheetView::updateDuplicateNote);
    updateDuplicateNote();
}

QWidget* ValidationSheetView::buildQueueBar()
{
    m_queueBar = new QWidget(this);
    m_queuePlace = new QLabel(m_queueBar);
    QFont bold = m_queuePlace->font();
    bold.setBold(true);
    m_queuePlace->setFont(bold);
    m_queueFile = new QLabel(m_queueBar);
    // QLabel would otherwise guess the format, and a file name that looks like markup would be
    // rendered instead of shown as it is.
    m_queueFile->setTextFormat(Qt::PlainText);
    m_queueFile->setAccessibleName(QStringLiteral("Archivo"));
    themecolours::useSecondaryText(m_queueFile, QPalette::Window);
    m_cancelAll = new QPushButton(QStringLiteral("Cancelar todos"), m_queueBar);
    // Push buttons in a dialog are auto-default, so without this Return in a field could press the
    // button that ends the whole import.
    m_cancelAll->setAutoDefault(false);
    m_cancelAll->setAccessibleDescription(
        QStringLiteral("Termina la importación de los currículums que quedan"));
    connect(m_cancelAll, &QPushButton::clicked, this, &ValidationSheetView::cancelAllRequested);
    auto* layout = new QHBoxLayout(m_queueBar);
    layout->setContentsMargins(20, 8, 20, 8);
    layout->addWidget(m_queuePlace);
    layout->addSpacing(8);
    layout->addWidget(m_queueFile, 1);
    layout->addWidget(m_cancelAll);
    m_queueBar->hide();
    return m_queueBar;
}

void ValidationSheetView::setQueuePlace(int position, int count, const QString& fileName)
{
    m_queuePlace->setText(QStringLiteral("Currículum %1 de %2").arg(position).arg(count));
    m_queuePlace->setAccessibleName(m_queuePlace->text());
    // A long name is cut in the middle, where it differs least from its neighbours'.
    m_queueFile->setText(m_queueFile->fontMetrics().elidedText(fileName, Qt::ElideMiddle, 360));
    // The label may hold a shortened name, so the tool tip carries the full one.
    m_queueFile->setToolTip(fileName);
    // Shown before fitSize(), which leaves out the height of a hidden bar.
    m_queueBar->show();
    fitSize();
}

void ValidationSheetView::fitSize()
{
    // isHidden() looks at the bar's own flag. isVisible() would also be false while the dialog
    // itself is not on screen yet, and the bar's height would be missed.
    const int bar = m_queueBar->isHidden() ? 0 : m_queueBar->sizeHint().height();
    // With a bar 40 pixels high the progress page gets 560 by 260. This also replaces a height
    // that growToTheWholeForm() set earlier.
    setFixedSize((isShowingForm() ? formSize : QSize(560, 220)) + QSize(0, bar));
}

QWidget* ValidationSheetView::buildProgressPage()
{
    auto* page = new QWidget(this);
    page->setAttribute(Qt::WA_StyledBackground);
    page->setObjectName(QStringLiteral("progress"));
    // The alpha of 153 out of 255 makes the black 60 percent opaque. The id selector keeps the
    // background on the page itself; a rule without one would reach the labels and the spinner
    // too.
    page->setStyleSheet(QStringLiteral("#progress { background: rgba(0, 0, 0, 153); }"));
    m_progressText = new QLabel(QStringLiteral("Extrayendo datos del currículum"), page);
    QFont font = m_progressText->font();
    font.setPixelSize(24);
    m_progressText->setFont(font);
    m_progressText->setAlignment(Qt::AlignCenter);
    QPalette white = m_progressText->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    m_progressText->setPalette(white);
    // The page OCR is reading, while it reads a scanned résumé.
    m_recognitionProgressText = new QLabel(m_state ? m_state->recognitionProgress() : QString(), page);
    m_recognitionProgressText->setAlignment(Qt::AlignCenter);
    m_recognitionProgressText->setPalette(white);
    m_recognitionProgressText->setAccessibleName(QStringLiteral("Progreso del reconocimiento de texto"));
    m_recognitionProgressText->setVisible(!m_recognitionProgressText->text().isEmpty());
    if (m_state) {
        // The label is the connection's context object, so the connection ends when the label is
        // destroyed.
        connect(m_state, &IntakeState::recognitionProgressChanged, m_recognitionProgressText, [this] {
            m_recognitionProgressText->setText(m_state->recognitionProgress());
            m_recognitionProgressText->setVisible(!m_state->recognitionProgress().isEmpty());
        });
    }
    auto* spinner = new ProgressSpinner(32, page);
    spinner->setColor(Qt::white);
    spinner->setAccessibleName(QStringLiteral("Extrayendo datos del currículum"));

    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(16);
    layout->addStretch();
    layout->addWidget(m_progressText, 0, Qt::AlignHCenter);
    layout->addWidget(m_recognitionProgressText, 0, Qt::AlignHCenter);
    layout->addWidget(spinner, 0, Qt::AlignHCenter);
    layout->addStretch();
    return page;
}

// Builds the widgets from top to bottom, but the layout puts the hidden-text warning above the
// header. The duplicate note starts hidden and is first judged at the end of the constructor, once
// both tabs exist.
QWidget* ValidationSheetView::buildFormPage()
{
    auto* page = new QWidget(this);

    auto* title = new QLabel(QStringLiteral("Validación de la información"), page);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    m_tabs =
        new SegmentedControl({QStringLiteral("Datos extraídos"), QStringLiteral("Datos generados")}, page);
    m_tabs->setAccessibleName(QStringLiteral("Datos extraídos o generados"));
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 4, 0, 4);
    header->addWidget(title);
    header->addSpacing(16);
    header->addWidget(m_tabs);
    header->addStretch();

    // Said from the start, not only at OK after the whole sheet was read.
    m_duplicateNote = new QLabel(QStringLiteral("Ya existe un candidato con este correo"), page);
    m_duplicateNote->setObjectName(QStringLiteral("duplicateNote"));
    m_duplicateNote->setWordWrap(true);
    QFont noteFont = m_duplicateNote->font();
    noteFont.setBold(true);
    m_duplicateNote->setFont(noteFont);
    m_duplicateNote->setToolTip(QStringLiteral("Al pulsar OK se preguntará si se reemplaza"));
    m_duplicateNote->hide();

    // The candidate's data comes from the pages that read: the recruiter is told which
    // did not, to look at them in the PDF.
    m_unreadPagesNotice = new QLabel(page);
    m_unreadPagesNotice->setAccessibleName(QStringLiteral("Páginas sin leer"));
    m_unreadPagesNotice->setWordWrap(true);
    connect(m_state, &IntakeState::unreadPagesChanged, this, &ValidationSheetView::followUnreadPages);

    m_tabPages = new QStackedWidget(page);
    // The extracted tab takes index 0 and the generated one index 1, in the same order as the
    // captions of the segmented control. setValuetype() uses one number for both widgets, so these
    // orders and the enum's values must stay in step.
    m_tabPages->addWidget(buildExtractedTab());
    m_tabPages->addWidget(buildGeneratedTab());
    connect(m_tabs, &SegmentedControl::currentIndexChanged, this,
            [this](int index) { setValuetype(valuetypesTagTypes(index)); });

    m_cancel = new QPushButton(QStringLiteral("Cancel"), page);
    m_ok = new QPushButton(QStringLiteral("OK"), page);
    // Return belongs to the fields (it confirms a token): neither button takes it.
    m_cancel->setAutoDefault(false);
    m_ok->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &ValidationSheetView::cancel);
    connect(m_ok, &QPushButton::clicked, this, &ValidationSheetView::storeValidatedResume);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_cancel);
    buttons->addStretch();
    buttons->addWidget(m_ok);

    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(20, 12, 20, 16);
    layout->setSpacing(8);
    layout->addWidget(buildHiddenTextWarning(page));
    layout->addLayout(header);
    layout->addWidget(m_duplicateNote);
    layout->addWidget(m_unreadPagesNotice);
    layout->addWidget(m_tabPages, 1);
    layout->addLayout(buttons);
    // Sets the notice for pages already listed in the state, since the signal connected above
    // tells of later changes only.
    followUnreadPages();
    return page;
}

QWidget* ValidationSheetView::buildHiddenTextWarning(QWidget* parent)
{
    m_hiddenTextWarning = new QWidget(parent);
    auto* symbol = new QLabel(m_hiddenTextWarning);
    symbol->setPixmap(symbols::pixmap(u"exclamationmark.triangle.fill", QSize(warningSide, warningSide),
                                      textstyles::orange(), devicePixelRatioF()));
    symbol->setAccessibleName(QStringLiteral("Advertencia"));
    auto* title = boldLabel(QStringLiteral("Texto oculto en el currículum"), m_hiddenTextWarning);
    title->setToolTip(
        QStringLiteral("El PDF contiene texto que sus páginas no muestran; no se envió al modelo."));
    m_hiddenTextView = new ReadOnlyTextView(m_hiddenTextWarning);
    m_hiddenTextView->setAccessibleName(QStringLiteral("Texto oculto en el currículum"));
    m_hiddenTextView->setAccessibleDescription(
        QStringLiteral("Texto del PDF que sus páginas no muestran, solo lectura; no se envió al modelo"));
    m_hiddenTextView->setAcceptDrops(false); // drops belong to the window
    // Room for three lines of text plus 12 pixels: a line spacing of 17 gives 63. Longer text
    // scrolls inside the view instead of pushing the form down.
    m_hiddenTextView->setFixedHeight(3 * fontMetrics().lineSpacing() + 12);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(symbol);
    row->addWidget(title);
    row->addStretch();
    auto* layout = new QVBoxLayout(m_hiddenTextWarning);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addLayout(row);
    layout->addWidget(m_hiddenTextView);
    connect(m_state, &IntakeState::hiddenTextChanged, this, &ValidationSheetView::followHiddenText);
    followHiddenText();
    return m_hiddenTextWarning;
}

// Limits what the view has to lay out. A text of exactly 2000 UTF-16 units is returned whole; one
// of 2500 becomes its first 2000 and an ellipsis, or its first 1999 when the unit at index 1999
// opens a surrogate pair.
QString ValidationSheetView::shownHiddenText(const QString& hidden)
{
    constexpr qsizetype shown = 2'000;
    if (hidden.size() <= shown)
        return hidden;
    // A character written as a surrogate pair is not cut in two.
    const qsizetype cut = hidden.at(shown - 1).isHighSurrogate() ? shown - 1 : shown;
    return hidden.left(cut) + QStringLiteral("…");
}

void ValidationSheetView::followHiddenText()
{
    const QString hidden = m_state ? m_state->hiddenText() : QString();
    m_hiddenTextView->setPlainText(shownHiddenText(hidden));
    m_hiddenTextWarning->setVisible(!hidden.isEmpty());
}

// Files the label under its required text, where updateWarnings() looks it up without a null
// check. All five labels must therefore exist before that method first runs. The fixed size keeps
// the grid column steady when the symbol comes and goes.
QLabel* ValidationSheetView::addWarning(RequiredText which)
{
    auto* label = new QLabel(this);
    label->setFixedSize(warningSide, warningSide);
    label->setAccessibleName(QStringLiteral("Campo obligatorio"));
    m_warnings.insert(which, label);
    return label;
}

QWidget* ValidationSheetView::buildExtractedTab()
{
    auto* content = new QWidget;

    m_emoji = new QLabel(content);
    m_emoji->setFont(textstyles::emoji(72));
    m_emoji->setAccessibleName(QStringLiteral("Género"));
    m_masculine = new QRadioButton(IntakeState::masculine, content);
    m_feminine = new QRadioButton(IntakeState::feminine, content);
    m_genders = new QButtonGroup(this);
    m_genders->addButton(m_masculine);
    m_genders->addButton(m_feminine);
    // Changing the choice toggles two buttons, one off and one on, and only the one switched on
    // writes to the state. Its caption is stored as the gender, so the captions have to remain the
    // IntakeState constants that followGender() compares with.
    connect(m_genders, &QButtonGroup::buttonToggled, this, [this](QAbstractButton* button, bool checked) {
        if (checked && m_state)
            m_state->setGender(button->text());
    });
    connect(m_state, &IntakeState::genderChanged, this, &ValidationSheetView::followGender);
    followGender();
    auto* radios = new QVBoxLayout;
    radios->addWidget(m_masculine);
    radios->addWidget(m_feminine);
    auto* genderRow = new QHBoxLayout;
    genderRow->addWidget(m_emoji);
    genderRow->addSpacing(12);
    genderRow->addLayout(radios);
    genderRow->addStretch();

    m_name = new QLineEdit(content);
    m_profession = new QLineEdit(content);
    m_email = new QLineEdit(content);
    const std::pair<QLineEdit*, QString> lines[] = {
        {m_name, QStringLiteral("Nombre")},
        {m_profession, QStringLiteral("Profesión")},
        {m_email, QStringLiteral("Correo electrónico")},
    };
    auto* grid = new QGridLayout;
    grid->setContentsMargins(horizontalInset, 0, horizontalInset, 0);
    grid->setHorizontalSpacing(20);
    grid->setVerticalSpacing(12);
    for (int row = 0; row < 3; ++row) {
        const auto& [field, label] = lines[row];
        field->setPlaceholderText(label + QStringLiteral("…"));
        field->setAccessibleName(label);
        grid->addWidget(boldLabel(label, content), row, 0, Qt::AlignLeft | Qt::AlignVCenter);
        grid->addWidget(field, row, 1);
        // The row number is cast to the enum: rows 0, 1 and 2 must be name, profession and email,
        // the first three values of RequiredText. Reordering either list alone would put warnings
        // beside the wrong fields.
        grid->addWidget(addWarning(RequiredText(row)), row, 2, Qt::AlignVCenter);
    }
    bindLine(m_name, &IntakeState::name, &IntakeState::setName, &IntakeState::nameChanged);
    bindLine(m_profession, &IntakeState::profession, &IntakeState::setProfession,
             &IntakeState::professionChanged);
    bindLine(m_email, &IntakeState::email, &IntakeState::setEmail, &IntakeState::emailChanged);
    connect(m_state, &IntakeState::emailChanged, this, &ValidationSheetView::updateDuplicateNote);

    const QStringList none;
    const std::tuple<QString, Tokens, Tokens, const QStringList&> tokenRows[] = {
        {QStringLiteral("Habilidades técnicas"), Tokens::techSkills, Tokens::techSkills2,
         m_model ? m_model->techSkills() : none},
        {QStringLiteral("Habilidades personales"), Tokens::softSkills, Tokens::softSkills2,
         m_model ? m_model->softSkills() : none},
        {QStringLiteral("Idiomas"), Tokens::languages, Tokens::languages2,
         m_model ? m_model->languages() : none},
    };
    // The token rows follow the three text lines, so they take grid rows 3 to 5. Their labels sit
    // at the top because a cell can grow to several lines.
    for (int i = 0; i < 3; ++i) {
        const auto& [label, in, out, catalogue] = tokenRows[i];
        grid->addWidget(boldLabel(label, content), 3 + i, 0, Qt::AlignLeft | Qt::AlignTop);
        grid->addWidget(tokenRow(label, in, out, catalogue), 3 + i, 1, Qt::AlignTop);
    }
    grid->setColumnStretch(1, 1);
    // tokenRow() has filled m_tokens by now; bindTokens() takes its field from there, so these
    // calls cannot move above the loop.
    bindTokens(Tokens::techSkills, &IntakeState::techSkillsTokens, &IntakeState::setTechSkillsTokens,
               &IntakeState::techSkillsTokensChanged);
    bindTokens(Tokens::techSkills2, &IntakeState::techSkillsTokens2, &IntakeState::setTechSkillsTokens2,
               &IntakeState::techSkillsTokens2Changed);
    bindTokens(Tokens::softSkills, &IntakeState::softSkillsTokens, &IntakeState::setSoftSkillsTokens,
               &IntakeState::softSkillsTokensChanged);
    bindTokens(Tokens::softSkills2, &IntakeState::softSkillsTokens2, &IntakeState::setSoftSkillsTokens2,
               &IntakeState::softSkillsTokens2Changed);
    bindTokens(Tokens::languages, &IntakeState::languageTokens, &IntakeState::setLanguageTokens,
               &IntakeState::languageTokensChanged);
    bindTokens(Tokens::languages2, &IntakeState::languageTokens2, &IntakeState::setLanguageTokens2,
               &IntakeState::languageTokens2Changed);

    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(12);
    layout->addLayout(genderRow);
    layout->addLayout(grid);
    layout->addStretch();

    // Long token lists grow the rows; the form keeps its size and scrolls.
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    // A resize of the viewport is the cue for growToTheWholeForm(), which eventFilter() schedules.
    scroll->viewport()->installEventFilter(this);
    // Not a stop of its own (it would hold the focus with nothing to show it): Tab goes
    // from field to field, and the area scrolls to the field that has the focus.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setAccessibleName(QStringLiteral("Datos extraídos"));
    return scroll;
}

// Makes one cell with two token fields, the upper for values from the catalogue and the lower for
// the rest. Both are entered in m_tokens under their own key so that bindTokens() can link them to
// separate lists of the state. validatedRecordFields() joins the two lists again when the record
// is built.
QWidget* ValidationSheetView::tokenRow(const QString& label, Tokens inCatalogue, Tokens outOfCatalogue,
                                       const QStringList& catalogue)
{
    auto* cell = new QWidget;
    auto* layout = new QGridLayout(cell);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(8);
    layout->setVerticalSpacing(6);
    // The catalogue is the model's as the field is made; new entries of the list are
    // the out-of-catalogue field's, which takes any text.
    auto* known = new TokenField(catalogue, cell);
    auto* unknown = new TokenField({}, cell);
    known->setAccessibleName(label + QStringLiteral(" (Valores en catálogo)"));
    unknown->setAccessibleName(label + QStringLiteral(" (Valores fuera de catálogo)"));
    m_tokens.insert(inCatalogue, known);
    m_tokens.insert(outOfCatalogue, unknown);
    layout->addWidget(known, 0, 0);
    layout->addWidget(caption(QStringLiteral("(Valores en catálogo)"), cell), 0, 1, Qt::AlignTop);
    layout->addWidget(unknown, 1, 0);
    layout->addWidget(caption(QStringLiteral("(Valores fuera de catálogo)"), cell), 1, 1, Qt::AlignTop);
    layout->setColumnStretch(0, 1);
    return cell;
}

QWidget* ValidationSheetView::buildGeneratedTab()
{
    auto* page = new QWidget;
    m_summary = new QPlainTextEdit(page);
    m_invitationMail = new QPlainTextEdit(page);
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(horizontalInset, 4, horizontalInset, 4);
    grid->setHorizontalSpacing(20);
    grid->setVerticalSpacing(12);
    const std::tuple<QPlainTextEdit*, QString, RequiredText> rows[] = {
        {m_summary, QStringLiteral("Resumen"), RequiredText::summarizedText},
        {m_invitationMail, QStringLiteral("Correo"), RequiredText::invitationMail},
    };
    // The style set here trades a border of 1 pixel plus padding of 1 for a border of 2 with no
    // padding. The sum stays 2 on each side, so the text does not shift when the editor gains or
    // loses the focus.
    for (int row = 0; row < 2; ++row) {
        const auto& [editor, label, which] = rows[row];
        editor->setAccessibleName(label);
        // Generated text: shown dimmed, as the model's proposal.
        QPalette palette = editor->palette();
        palette.setColor(QPalette::Text, textstyles::secondaryText());
        editor->setPalette(palette);
        // Tab moves on, as everywhere else in the sheet: a tab character in a letter or a
        // summary is never wanted.
        editor->setTabChangesFocus(true);
        // The frame shows which editor has the focus, in the palette's highlight.
        editor->setStyleSheet(
            QStringLiteral("QPlainTextEdit { border: 1px solid palette(mid); padding: 1px; }"
                           "QPlainTextEdit:focus { border: 2px solid palette(highlight); "
                           "padding: 0px; }"));
        grid->addWidget(boldLabel(label, page), row, 0, Qt::AlignLeft | Qt::AlignTop);
        grid->addWidget(editor, row, 1);
        grid->addWidget(addWarning(which), row, 2, Qt::AlignTop);
    }
    grid->setColumnStretch(1, 1);
    bindEditor(m_summary, &IntakeState::summarizedText, &IntakeState::setSummarizedText,
               &IntakeState::summarizedTextChanged);
    bindEditor(m_invitationMail, &IntakeState::invitationMail, &IntakeState::setInvitationMail,
               &IntakeState::invitationMailChanged);
    return page;
}

// Links a field and a text of the state in both directions through member pointers. The first
// setText() comes before the connections, so filling the field does not write back to the state.
void ValidationSheetView::bindLine(QLineEdit* field, const QString& (IntakeState::*get)() const,
                                   void (IntakeState::*set)(const QString&), void (IntakeState::*changed)())
{
    field->setText((m_state->*get)());
    connect(field, &QLineEdit::textChanged, this, [this, set](const QString& text) {
        if (m_state)
            (m_state->*set)(text);
    });
    connect(m_state, changed, field, [this, field, get] {
        // Typing goes from the field to the state and returns here through the changed signal. The
        // field then already holds that text, and skipping setText() keeps the cursor where the
        // user is typing. Only a change from elsewhere, such as a finished extraction, rewrites
        // the field.
        if (field->text() != (m_state->*get)())
            field->setText((m_state->*get)());
        updateWarnings();
    });
}

// Works as bindLine() does, except that the editor's textChanged signal carries no text, so the
// handler reads the editor itself.
void ValidationSheetView::bindEditor(QPlainTextEdit* editor, const QString& (IntakeState::*get)() const,
                                     void (IntakeState::*set)(const QString&), void (IntakeState::*changed)())
{
    editor->setPlainText((m_state->*get)());
    connect(editor, &QPlainTextEdit::textChanged, this, [this, editor, set] {
        if (m_state)
            (m_state->*set)(editor->toPlainText());
    });
    connect(m_state, changed, editor, [this, editor, get] {
        // Setting the plain text again would move the cursor to the start and clear the undo
        // history on each key press, hence the comparison.
        if (editor->toPlainText() != (m_state->*get)())
            editor->setPlainText((m_state->*get)());
        updateWarnings();
    });
}

// Links one token field with one list of the state; the field must already be in m_tokens. The
// warnings are not refreshed here because no token list is among the required texts.
void ValidationSheetView::bindTokens(Tokens which, const QStringList& (IntakeState::*get)() const,
                                     void (IntakeState::*set)(const QStringList&),
                                     void (IntakeState::*changed)())
{
    TokenField* field = m_tokens.value(which);
    field->setTokens((m_state->*get)());
    connect(field, &TokenField::tokensChanged, this, [this, set](const QStringList& tokens) {
        if (m_state)
            (m_state->*set)(tokens);
    });
    connect(m_state, changed, field, [this, field, get] { field->setTokens((m_state->*get)()); });
}

// Each string is a person and a laptop linked by a zero-width joiner, drawn as one symbol by fonts
// that have it. Anything but the masculine value gets the woman, including an empty gender, for
// which followGender() leaves both radio buttons off.
QString ValidationSheetView::emojiForGender(const QString& gender)
{
    return gender == IntakeState::masculine ? QStringLiteral("\U0001F468\u200D\U0001F4BB")
                                            : QStringLiteral("\U0001F469\u200D\U0001F4BB");
}

void ValidationSheetView::followGender()
{
    const QString& gender = m_state->gender();
    m_emoji->setText(emojiForGender(gender));
    QRadioButton* chosen = gender == IntakeState::masculine  ? m_masculine
                           : gender == IntakeState::feminine ? m_feminine
                                                             : nullptr;
    if (chosen) {
        chosen->setChecked(true);
        return;
    }
    // Neither choice: no radio button is on.
    m_genders->setExclusive(false);
    // An exclusive group does not let its checked button be switched off, so exclusivity is lifted
    // around these two calls and restored afterwards. The toggles they cause arrive with checked
    // false and so do not write to the state.
    m_masculine->setChecked(false);
    m_feminine->setChecked(false);
    m_genders->setExclusive(true);
}

void ValidationSheetView::updateWarnings()
{
    if (!m_state)
        return;
    // Empty means no characters at all: a field of spaces shows no warning, although
    // OK still refuses it.
    const std::pair<RequiredText, const QString&> texts[] = {
        {RequiredText::name, m_state->name()},
        {RequiredText::profession, m_state->profession()},
        {RequiredText::email, m_state->email()},
        {RequiredText::summarizedText, m_state->summarizedText()},
        {RequiredText::invitationMail, m_state->invitationMail()},
    };
    for (const auto& [which, text] : texts) {
        QLabel* label = m_warnings.value(which);
        const bool shown = text.isEmpty();
        // The label's "shown" property remembers what was last drawn. It is not valid before the
        // first call, so that call sets the pixmap in either case; later ones skip labels whose
        // answer is unchanged, which spares redrawing on each key press.
        if (label->property("shown").isValid() && label->property("shown").toBool() == shown)
            continue;
        label->setProperty("shown", shown);
        label->setPixmap(warningPixmap(shown, devicePixelRatioF()));
        label->setToolTip(shown ? QStringLiteral("Este campo es obligatorio") : QString());
    }
}

// Reads what updateWarnings() last recorded, not the state, so it answers false for a label that
// has not been judged yet.
bool ValidationSheetView::isWarningShown(RequiredText which) const
{
    const QLabel* label = m_warnings.value(which);
    return label && label->property("shown").toBool();
}

// The current page is the sheet's only record of its phase. fitSize(), reject() and closeEvent()
// all decide by it, so it has to be switched before they are asked.
bool ValidationSheetView::isShowingForm() const
{
    return m_pages->currentWidget() == m_formPage;
}

void ValidationSheetView::followDataExtracted()
{
    if (!m_state)
        return;
    // The warnings are brought up to date before the form can appear, so it does not open with
    // stale symbols.
    updateWarnings();
    if (m_state->dataExtracted()) {
        m_pages->setCurrentWidget(m_formPage);
        // Comes after the page switch because the size depends on which page is current.
        fitSize();
        m_name->setFocus();
    } else {
        m_pages->setCurrentWidget(m_progressPage);
        fitSize();
    }
}

void ValidationSheetView::growToTheWholeForm()
{
    // With a large or wide desktop font the form needs more than its usual height: the
    // sheet opens that much taller, so nothing starts out of sight (never taller than the
    // screen). Token lists that grow while it is open scroll.
    auto* scroll = m_formPage->findChild<QScrollArea*>();
    // Before the sheet is visible, or while the progress page is current, the viewport's height
    // says nothing useful about the form, so no growth is worked out from it.
    if (!scroll || !scroll->widget() || !isVisible() || m_pages->currentWidget() != m_formPage)
        return;
    const QWidget* content = scroll->widget();
    int needed = content->minimumSizeHint().height();
    // Wrapping content gets taller as it gets narrower, so its height is asked for at the
    // viewport's real width and the larger figure wins.
    if (content->hasHeightForWidth())
        needed = std::max(needed, content->heightForWidth(scroll->viewport()->width()));
    // If the content needs 640 pixels and the viewport has 580, 60 are missing and a sheet 700
    // high grows to 760, provided the screen has that much room.
    const int missing = needed - scroll->viewport()->height();
    if (missing <= 0)
        return;
    int height = this->height() + missing;
    if (const QScreen* shown = screen())
        height = std::min(height, shown->availableGeometry().height());
    // The sheet is only made taller here, never shorter. Growing resizes the viewport and so leads
    // back to this method, which stops when nothing is missing or the screen's height is reached.
    if (height > this->height())
        setFixedSize(width(), height);
}

bool ValidationSheetView::eventFilter(QObject* watched, QEvent* event)
{
    // After the layout pass that resized the viewport: a new size set inside it would
    // leave the sheet's own layout (the buttons, the note above the tabs) where it was.
    if (event->type() == QEvent::Resize)
        QMetaObject::invokeMethod(this, &ValidationSheetView::growToTheWholeForm, Qt::QueuedConnection);
    // The event is only watched, not consumed: the base class answers false and the viewport
    // handles its resize as usual.
    return QWidget::eventFilter(watched, event);
}

// Writes one line for each unread page, with the number as the state holds it. An empty list hides
// the notice, so it takes no room in the layout.
void ValidationSheetView::followUnreadPages()
{
    QStringList lines;
    for (const int page : m_state ? m_state->unreadPages() : QList<int>())
        lines.append(QStringLiteral("No se pudo leer el texto de la página %1").arg(page));
    m_unreadPagesNotice->setText(lines.join(u'\n'));
    m_unreadPagesNotice->setVisible(!lines.isEmpty());
}

// Drops the old model's connections to the sheet, so its record changes no longer update the note.
// The token fields keep the catalogues they were built with; only the duplicate check and later
// storing use the new model.
void ValidationSheetView::setModel(Model* model)
{
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    if (m_model)
        connect(m_model, &Model::dbRecordsChanged, this, &ValidationSheetView::updateDuplicateNote);
    updateDuplicateNote();
}

void ValidationSheetView::updateDuplicateNote()
{
    // The address is compared in the form it is stored in, so capitals or surrounding spaces do
    // not hide a match. A blank address is not looked up at all.
    const bool listed = m_state && m_model && !m_state->email().trimmed().isEmpty() &&
                        resumestore::listedWithEmail(*m_model, validatedEmail(m_state->email()));
    m_duplicateNote->setVisible(listed);
}

// Gives the widget that edits a required text. The last case leaves the switch for the final
// return, so the function also has a result after the switch.
QWidget* ValidationSheetView::requiredField(RequiredText which) const
{
    switch (which) {
    case RequiredText::name:
        return m_name;
    case RequiredText::profession:
        return m_profession;
    case RequiredText::email:
        return m_email;
    case RequiredText::summarizedText:
        return m_summary;
    case RequiredText::invitationMail:
        break;
    }
    return m_invitationMail;
}

void ValidationSheetView::showRequiredField(RequiredText which)
{
    const bool generated = which == RequiredText::summarizedText || which == RequiredText::invitationMail;
    // The tab is changed first because a widget on a hidden page cannot take the focus.
    setValuetype(generated ? valuetypesTagTypes::generated : valuetypesTagTypes::extracted);
    requiredField(which)->setFocus(Qt::OtherFocusReason);
}

// Keeps the remembered value, the segmented control and the visible page on the same tab. It
// serves a click on the control as well as showRequiredField(), which changes tabs from code.
void ValidationSheetView::setValuetype(valuetypesTagTypes valuetype)
{
    m_valuetype = valuetype;
    m_tabs->setCurrentIndex(int(valuetype));
    m_tabPages->setCurrentIndex(int(valuetype));
}

void ValidationSheetView::reject()
{
    // In the progress state there is nothing to cancel: Escape does nothing.
    if (isShowingForm())
        cancel();
}

void ValidationSheetView::closeEvent(QCloseEvent* event)
{
    // A close from the desktop (a window-manager key) counts as Cancel in the form and
    // as nothing in the progress state. A close the program sends goes through: quitting
    // closes every window first, and a refusal here would keep Quenda running.
    if (event->spontaneous() && !isShowingForm()) {
        event->ignore();
        return;
    }
    if (!isShowingForm()) {
        // QDialog would ask reject(), which has nothing to cancel while the résumé is
        // read or the model works, and would keep the sheet, and so the program, open.
        event->accept();
        return;
    }
    // The state is cleared before QDialog handles the close. The base class calls reject() on a
    // visible dialog and refuses the close if the dialog is still visible afterwards.
    cancel();
    QDialog::closeEvent(event);
}

// Changes only the state and does not hide the dialog itself. The showing flag is cleared first;
// clearing dataExtracted first could turn the sheet back to its progress page while it still
// counts as showing.
void ValidationSheetView::cancel()
{
    if (!m_state)
        return;
    m_state->setSheetIsShowing(false);
    m_state->setDataExtracted(false);
}

// Runs the checks in order: a blank required text stops it first, then a listed résumé with the
// same e-mail leads to a question, and otherwise the résumé is stored at once. While a question is
// still held in m_duplicateAlert, another OK does nothing.
void ValidationSheetView::storeValidatedResume()
{
    if (!m_state || !m_model || m_duplicateAlert)
        return;
    // OK does not store it, and says why: the empty field is shown, on its tab.
    if (const std::optional<RequiredText> blank = firstBlankRequiredText(*m_state)) {
        showRequiredField(*blank);
        return;
    }
    // The service keeps one résumé per e-mail: storing this one would replace it.
    const DBRecordPtr listed = resumestore::listedWithEmail(*m_model, validatedEmail(m_state->email()));
    if (!listed) {
        store();
        return;
    }
    QMessageBox* box =
        makeAlert(this, QMessageBox::Question, QStringLiteral("Candidato existente"),
                  QStringLiteral("Ya hay un candidato guardado con el correo ") + listed->email() +
                      QStringLiteral(": ") + listed->name() +
                      QStringLiteral(". Si lo reemplaza, se guarda este currículum en su lugar."));
    QPushButton* replace = box->addButton(QStringLiteral("Reemplazar"), QMessageBox::AcceptRole);
    QPushButton* keep = box->addButton(QStringLiteral("Cancelar"), QMessageBox::RejectRole);
    // Both Return and Escape choose to keep the existing résumé, so replacing it takes a
    // deliberate choice.
    box->setDefaultButton(keep);
    box->setEscapeButton(keep);
    m_duplicateAlert = box;
    // The question does not keep the old record alive. If the record is gone by the time of the
    // answer, lock() gives null and the removal is skipped, but the new résumé is still stored.
    const std::weak_ptr<DBRecordRepresentation> old = listed;
    connect(box, &QMessageBox::finished, this, [this, box, replace, old] {
        // The model is tested again because it may have been replaced or taken away while the
        // question was open. Closing the box by other means than the replace button leaves
        // everything as it was, with the form still open for changes.
        if (box->clickedButton() != replace || !m_model)
            return;
        if (const DBRecordPtr record = old.lock())
            m_model->removeRecord(record);
        store();
    });
    // open() returns at once, so nothing is decided here; the answer arrives through finished,
    // which is connected beforehand.
    box->open();
}

void ValidationSheetView::store()
{
    // Told before the sheet goes, so whoever follows its closing knows how it ended.
    Q_EMIT resumeStored();
    // The sheet goes before the service has answered; everything below reads the state.
    m_state->setSheetIsShowing(false);
    // Clearing the flags must leave the entered texts, tokens and PDF bytes in the state, since
    // validatedRecordFields() reads them below.
    m_state->setDataExtracted(false);
    // The record holds its PDF; the fetcher only serves if the bytes were ever missing.
    APIRequest* api = m_model->api();
    const DBRecordPtr record = DBRecordRepresentation::create(
        validatedRecordFields(*m_state), api ? api->pdfFetcher() : std::weak_ptr<PDFFetcher>());
    // The window is passed on rather than the sheet, which has been told to go by this point.
    resumestore::storeResume(*m_model, record, m_window, m_storeAnswer);
}
