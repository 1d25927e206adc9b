/*
 * Builds the search pane and keeps its widgets and the SearchController in step. What the user
 * picks or types goes to the controller through its setters, and the controller's change signals
 * write values back into the widgets, which is how clearing reaches them. A new reply arrives as
 * resultsChanged, and showResults then swaps the filler for the status line and the list. When a
 * row asks for its preview, presentPreview opens the sheet and lowers the row's flag again once
 * the sheet has finished. The criteria panel must be built before the buttons are connected,
 * because building it creates them.
 */
#include "searchuiview.h"

#include "search/searchcontroller.h"
#include "search/searchresultdetailuiview.h"
#include "search/searchresultlist.h"
#include "search/searchresultrowstate.h"
#include "widgets/textstyles.h"
#include "widgets/themecolours.h"
#include "widgets/tokenfield.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Also the spacing of the outer layout, so heightShowingRows adds it once more for the gap above
// the list.
constexpr int paneMargin = 16;
constexpr int defaultMargin = 12;

QFont titleFont()
{
    QFont font = QApplication::font();
    // Scales with the application font: 10 points becomes 16.
    font.setPointSizeF(font.pointSizeF() * 1.6);
    return font;
}

QFont headingFont()
{
    QFont font = QApplication::font();
    // A fixed pixel size: the family and style follow the application font, the size does not.
    font.setPixelSize(18);
    return font;
}

QLabel* heading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(headingFont());
    return label;
}

} // namespace

SearchUIView::SearchUIView(APIRequest* api, QNetworkAccessManager* embeddingNetwork,
                           const Catalogues& catalogues, QWidget* parent)
    : QWidget(parent)
    , m_controller(new SearchController(api, embeddingNetwork, this))
{
    setAccessibleName(QStringLiteral("Búsqueda"));
    // On the window colour, as forms are, so that the fields (on the base colour)
    // stand out from the pane on light and dark palettes alike.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    auto* title = new QLabel(QStringLiteral("Búsqueda"), this);
    title->setFont(titleFont());
    title->setAlignment(Qt::AlignHCenter);

    m_resultList = new SearchResultList(api, this);
    m_resultList->hide();
    // The filler and the list get the same stretch at the bottom of the layout, and showResults
    // shows one or the other. Without the filler, the criteria would spread over the free height
    // while there is no list.
    m_filler = new QWidget(this);

    m_status = new QWidget(this);
    m_resultCount = new QLabel(m_status);
    m_resultCount->setObjectName(QStringLiteral("resultCount"));
    themecolours::useSecondaryText(m_resultCount, QPalette::Window);
    m_pendingNote = new QLabel(m_status);
    m_pendingNote->setObjectName(QStringLiteral("pendingVectorsNote"));
    m_pendingNote->setWordWrap(true);
    m_pendingNote->hide();
    auto* statusRow = new QHBoxLayout(m_status);
    statusRow->setContentsMargins(paneMargin + 4, 0, paneMargin, 0);
    statusRow->addWidget(m_resultCount);
    statusRow->addSpacing(defaultMargin);
    statusRow->addWidget(m_pendingNote, 1);
    m_status->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, paneMargin, 0, 0);
    layout->setSpacing(paneMargin);
    layout->addWidget(title);
    auto* panelRow = new QHBoxLayout;
    panelRow->setContentsMargins(paneMargin, 0, paneMargin, 0);
    // Sets m_clearButton and m_searchButton, which are null until now, so the connections to them
    // at the end of the constructor have to come after this call.
    panelRow->addWidget(buildCriteriaPanel(catalogues));
    layout->addLayout(panelRow);
    layout->addWidget(m_status);
    auto* listRow = new QHBoxLayout;
    listRow->setContentsMargins(paneMargin, 0, paneMargin, 0);
    listRow->addWidget(m_resultList);
    layout->addLayout(listRow, 1);
    layout->addWidget(m_filler, 1);

    connect(m_controller, &SearchController::resultsChanged, this, &SearchUIView::showResults);
    connect(m_resultList, &SearchResultList::previewRequested, this, &SearchUIView::presentPreview);
    connect(m_clearButton, &QPushButton::clicked, m_controller, &SearchController::clear);
    connect(m_searchButton, &QPushButton::clicked, m_controller, &SearchController::search);
}

SearchUIView::~SearchUIView() = default;

// Creates the criteria widgets, connects them to the controller and returns the panel for the
// constructor to place. It relies on m_controller being set, since it reads the starting tokens
// and gender from it.
QWidget* SearchUIView::buildCriteriaPanel(const Catalogues& catalogues)
{
    auto* panel = new QFrame(this);
    m_panel = panel;
    panel->setObjectName(QStringLiteral("criteriaPanel"));
    // The palette's grey at 10 % opacity, in a rounded box.
    const QColor grey = palette().color(QPalette::Mid);
    // The object name in the selector keeps the box to the panel itself. A QLabel is a QFrame too,
    // so a bare QFrame rule would also paint a box behind each label inside. The alpha of 26 is
    // out of 255.
    panel->setStyleSheet(QStringLiteral("QFrame#criteriaPanel { background-color: rgba(%1, %2, %3, 26); "
                                        "border-radius: 12px; }")
                             .arg(grey.red())
                             .arg(grey.green())
                             .arg(grey.blue()));

    // The gender: its symbol follows the choice.
    m_genderSymbol = new QLabel(panel);
    m_genderSymbol->setFont(textstyles::emoji(72));
    m_genderGroup = new QButtonGroup(panel);
    auto* genderButtons = new QVBoxLayout;
    genderButtons->setSpacing(4);
    const std::pair<Gender, QString> choices[] = {{Gender::female, QStringLiteral("Mujer")},
                                                  {Gender::male, QStringLiteral("Hombre")},
                                                  {Gender::any, QStringLiteral("Indistinto")}};
    for (const auto& [gender, text] : choices) {
        auto* button = new QRadioButton(text, panel);
        // The button's id is the Gender value itself, so genderButton, showGender and the toggle
        // handler convert between the two with a plain cast.
        m_genderGroup->addButton(button, int(gender));
        genderButtons->addWidget(button);
    }
    auto* genderRow = new QHBoxLayout;
    genderRow->setSpacing(defaultMargin);
    genderRow->addWidget(m_genderSymbol);
    genderRow->addLayout(genderButtons);
    genderRow->addStretch(1);

    // The token fields accept only what the stored résumés hold.
    m_tokenGrid = new QGridLayout;
    m_tokenGrid->setHorizontalSpacing(20);
    m_tokenGrid->setVerticalSpacing(12);
    m_tokenGrid->setColumnStretch(1, 1);
    // In the order of the TokenRow enumerators, which serve as indices here and as grid rows
    // below.
    const QString titles[tokenRows] = {QStringLiteral("Habilidades técnicas"),
                                       QStringLiteral("Habilidades personales"), QStringLiteral("Idiomas")};
    for (int row = 0; row < tokenRows; ++row) {
        m_tokenLabels[row] = new QLabel(titles[row], panel);
        m_tokenGrid->addWidget(m_tokenLabels[row], row, 0, Qt::AlignLeading | Qt::AlignVCenter);
    }
    // Remembered so that setCatalogues can tell which fields need replacing.
    m_catalogues = catalogues;
    // These calls use the panel, the labels and the grid, so all three must exist by now.
    placeTokenField(techRow, catalogues.techSkills);
    placeTokenField(softRow, catalogues.softSkills);
    placeTokenField(languagesRow, catalogues.languages);

    m_freeText = new QPlainTextEdit(panel);
    m_freeText->setAccessibleName(QStringLiteral("Búsqueda no estructurada"));
    m_freeText->setMaximumHeight(freeTextMaximumHeight);
    // Tab moves on to the next widget instead of typing a tab character into the text.
    m_freeText->setTabChangesFocus(true);
    // No correction of what the recruiter types: the text is embedded as it stands.
    m_freeText->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    m_freeText->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_freeText->setFixedHeight(freeTextMaximumHeight);

    m_clearButton = new QPushButton(QStringLiteral("Limpiar"), panel);
    m_searchButton = new QPushButton(QStringLiteral("Buscar"), panel);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_clearButton);
    buttons->addWidget(m_searchButton);

    auto* stack = new QVBoxLayout(panel);
    stack->setContentsMargins(defaultMargin, defaultMargin, defaultMargin, defaultMargin);
    stack->setSpacing(defaultMargin);
    stack->addWidget(heading(QStringLiteral("Búsqueda estructurada"), panel));
    stack->addLayout(genderRow);
    stack->addLayout(m_tokenGrid);
    stack->addWidget(heading(QStringLiteral("Búsqueda no estructurada"), panel));
    stack->addWidget(m_freeText);
    stack->addLayout(buttons);

    // Both ways: the widgets set the criteria, and the criteria ("Limpiar") the widgets.
    // Toggled, not clicked: a screen reader's toggle checks the button without a click.
    connect(m_genderGroup, &QButtonGroup::idToggled, m_controller, [this](int id, bool checked) {
        // Changing the choice toggles two buttons, the one switched off and the one switched on;
        // only the latter carries the new gender.
        if (checked)
            m_controller->setGenderRequired(Gender(id));
    });
    // The round trip ends by itself: showGender checks a button that is already checked, and Qt
    // emits no toggle for that.
    connect(m_controller, &SearchController::genderRequiredChanged, this, &SearchUIView::showGender);
    // The three handlers look the field up in m_tokenFields at the time of the signal rather than
    // capturing it, so they still reach the right one after placeTokenField has replaced it.
    connect(m_controller, &SearchController::techSkillsRequiredTokensChanged, this,
            [this](const QStringList& tokens) { m_tokenFields[techRow]->setTokens(tokens); });
    connect(m_controller, &SearchController::softSkillsRequiredTokensChanged, this,
            [this](const QStringList& tokens) { m_tokenFields[softRow]->setTokens(tokens); });
    connect(m_controller, &SearchController::languagesRequiredTokensChanged, this,
            [this](const QStringList& tokens) { m_tokenFields[languagesRow]->setTokens(tokens); });
    connect(m_freeText, &QPlainTextEdit::textChanged, m_controller,
            [this] { m_controller->setFreeTextSearchString(m_freeText->toPlainText()); });
    // Text typed here comes back through this signal. The comparison leaves the editor alone then;
    // setPlainText would send the cursor to the start and drop the undo history at each keystroke.
    connect(m_controller, &SearchController::freeTextSearchStringChanged, this, [this](const QString& text) {
        if (m_freeText->toPlainText() != text)
            m_freeText->setPlainText(text);
    });
    // The signals report changes only, so the starting gender has to be shown by hand.
    showGender(m_controller->genderRequired());
    return panel;
}

// Makes the field for a row, filled from the controller. The first call for a row adds it to the
// grid; a later one puts it in the old field's place. The tokens survive because they live in the
// controller, not in the field.
void SearchUIView::placeTokenField(TokenRow row, const QStringList& catalogue)
{
    TokenField* old = m_tokenFields[row];
    auto* field = new TokenField(catalogue, m_panel);
    field->setAccessibleName(m_tokenLabels[row]->text());
    // Done before tokensChanged is connected, so filling the field does not write the same tokens
    // back to the controller.
    field->setTokens(tokensOf(row));
    m_tokenLabels[row]->setBuddy(field->editLine());
    connect(field, &TokenField::tokensChanged, m_controller,
            [this, row](const QStringList& tokens) { setTokensOf(row, tokens); });
    if (old) {
        // Half-typed text and the focus go over to the new field.
        field->editLine()->setText(old->editLine()->text());
        // Asked before the old field is hidden, since hiding a widget takes the focus away from
        // it.
        const bool focused = old->isAncestorOf(QApplication::focusWidget());
        // The grid hands back the item that held the old field; it is ours to delete.
        delete m_tokenGrid->replaceWidget(old, field);
        old->hide();
        // Deleted from the event loop, not at once, in case one of the old field's own handlers is
        // still running.
        old->deleteLater();
        if (focused)
            field->editLine()->setFocus();
    } else {
        m_tokenGrid->addWidget(field, row, 1);
    }
    m_tokenFields[row] = field;
}

QStringList SearchUIView::tokensOf(TokenRow row) const
{
    // tokenRows is the number of rows, not a row. It is listed so that the switch names every
    // enumerator, and it ends up with the languages.
    switch (row) {
    case techRow:
        return m_controller->techSkillsRequiredTokens();
    case softRow:
        return m_controller->softSkillsRequiredTokens();
    case languagesRow:
    case tokenRows:
        break;
    }
    return m_controller->languagesRequiredTokens();
}

void SearchUIView::setTokensOf(TokenRow row, const QStringList& tokens)
{
    switch (row) {
    case techRow:
        m_controller->setTechSkillsRequiredTokens(tokens);
        return;
    case softRow:
        m_controller->setSoftSkillsRequiredTokens(tokens);
        return;
    case languagesRow:
    case tokenRows:
        break;
    }
    m_controller->setLanguagesRequiredTokens(tokens);
}

void SearchUIView::setCatalogues(const Catalogues& catalogues)
{
    // Lists are compared item by item, so a changed order counts as a change too. A field whose
    // catalogue is equal keeps its widget, and with it the cursor and any open input.
    if (catalogues.techSkills != m_catalogues.techSkills)
        placeTokenField(techRow, catalogues.techSkills);
    if (catalogues.softSkills != m_catalogues.softSkills)
        placeTokenField(softRow, catalogues.softSkills);
    if (catalogues.languages != m_catalogues.languages)
        placeTokenField(languagesRow, catalogues.languages);
    m_catalogues = catalogues;
}

void SearchUIView::setInviteAction(InviteAction invite)
{
    m_resultList->setInviteAction(std::move(invite));
}

QRadioButton* SearchUIView::genderButton(Gender gender) const
{
    return qobject_cast<QRadioButton*>(m_genderGroup->button(int(gender)));
}

// Checks the button, which unchecks the others in the group, and renews the symbol. The gender
// must have a button, as the lookup is not tested for null.
void SearchUIView::showGender(Gender gender)
{
    m_genderGroup->button(int(gender))->setChecked(true);
    // The leading :: is needed: inside the class, genderSymbol names the member that returns the
    // label and hides the free function.
    m_genderSymbol->setText(::genderSymbol(gender));
    // A screen reader gets the button's words instead of the picture.
    m_genderSymbol->setAccessibleName(m_genderGroup->button(int(gender))->text());
}

// Runs on each resultsChanged. Null results mean there is no reply to show: the list and status
// line go and the filler returns. A reply with no rows is not null, so it still shows the list and
// its count of zero.
void SearchUIView::showResults()
{
    const auto& results = m_controller->results();
    m_resultList->setVisible(results != nullptr);
    m_filler->setVisible(results == nullptr);
    m_status->setVisible(results != nullptr);
    if (results) {
        m_resultCount->setText(resultCountText(results->result.size()));
        // Missing vectors matter only when the rows were ranked by meaning; otherwise the count is
        // taken as 0 and the note stays hidden, as it does when the reply gives no count.
        const qint64 pending =
            m_controller->resultsRankedByMeaning() ? results->pendingVectors.value_or(0) : 0;
        m_pendingNote->setText(pending > 0 ? pendingVectorsText(pending) : QString());
        m_pendingNote->setVisible(pending > 0);
    }
    // The list takes the filler's room now, not on the next turn, so the rows it
    // builds for its height are the ones that show.
    layout()->activate();
    // Also called with null, so that the list lets go of the previous reply.
    m_resultList->setResults(results);
}

// Builds a throwaway pane and one sample row, never shown, and adds up their size hints. For
// example, with 400 pixels above the list, a frame 1 pixel wide and rows of 60, five rows need 400
// + 16 + 2 + 300 = 718.
int SearchUIView::heightShowingRows(int rows)
{
    SearchUIView probe(nullptr, nullptr, {});
    // Both are hidden from the start or by hand to match a pane with results, but the list is left
    // out of the hint so that its own preferred height does not count; its rows and frame are
    // added at the end.
    probe.m_status->show();
    probe.m_filler->hide();
    probe.m_resultList->hide();
    probe.layout()->activate();
    const int above = probe.layout()->sizeHint().height();
    auto result = std::make_shared<IdentifiableQueryResult>();
    result->name = QStringLiteral("Nombre Apellido Apellido");
    result->profession = QStringLiteral("Profesión");
    result->score = 100;
    // Declared before the row, which keeps a plain pointer to it: locals are destroyed in reverse
    // order, so the state outlives the widget.
    SearchResultRowState state(result, nullptr);
    const SearchResultDetailUIView row(&state, 0, {});
    const int frame = 2 * probe.m_resultList->frameWidth();
    // A hidden list takes no spacing in the layout, so the gap between it and the status line is
    // added here.
    return above + paneMargin + frame + rows * row.sizeHint().height();
}

QString SearchUIView::resultCountText(qsizetype rows)
{
    if (rows == 0)
        return QStringLiteral("Ningún resultado");
    if (rows == 1)
        return QStringLiteral("1 resultado");
    // Grouped the Spanish way whatever the system locale: 12345 gives "12.345 resultados".
    return QStringLiteral("%1 resultados").arg(QLocale(QLocale::Spanish).toString(qint64(rows)));
}

// The singular has its own sentence because the verb changes along with the noun. showResults asks
// for this text only when the count is above zero.
QString SearchUIView::pendingVectorsText(qint64 pending)
{
    if (pending == 1)
        return QStringLiteral("1 currículum aún sin vector: no entra en la búsqueda semántica");
    return QStringLiteral("%1 currículums aún sin vector: no entran en la búsqueda semántica")
        .arg(QLocale(QLocale::Spanish).toString(pending));
}

// Opens the sheet for a row whose showingQuickLook has become true. The row is held by a QPointer
// because a new reply may destroy its state while the sheet is still open.
void SearchUIView::presentPreview(SearchResultRowState* state)
{
    const QPointer<SearchResultRowState> row(state);
    QDialog* sheet = m_presentPreview && state->loadedPDFDocument()
                         ? m_presentPreview(state->loadedPDFDocument(), this)
                         : nullptr;
    if (!sheet) {
        // Without a presenter, a document or a sheet, the flag must go back to false. The setter
        // ignores an unchanged value, so if it stayed true the next press of "CV" would signal
        // nothing.
        state->setShowingQuickLook(false);
        return;
    }
    m_previewSheet = sheet;
    // Connected after the presenter returns, so the presenter has to hand back a sheet that is
    // still open; one that had already finished would leave the flag set.
    connect(sheet, &QDialog::finished, this, [row] {
        if (row)
            row->setShowingQuickLook(false);
    });
}
