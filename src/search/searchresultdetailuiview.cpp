/*
 * Shows one candidate and keeps its changeable state elsewhere, in a SearchResultRowState. Presses
 * on the disclosure and CV buttons go to the state, whose signals come back to showDisclosed() and
 * showLoading(), which alter the widgets. A row can therefore be destroyed and built again without
 * losing what was open or loading. The detail widgets are made at the first disclosure and from
 * then on only shown or hidden. Invitations bypass the state and go straight to the callback.
 */
#include "searchresultdetailuiview.h"

#include "search/gender.h"
#include "search/scorebar.h"
#include "search/searchresultrowstate.h"
#include "widgets/progressspinner.h"
#include "widgets/tagview.h"
#include "widgets/textstyles.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Grid columns: score bar, candidate, disclosure, flexible space, "CV", "Invitar".
enum Column
{
    // The order counts: buildDisclosedRows() computes its column span from the distance between
    // candidateColumn and spaceColumn.
    scoreColumn,
    candidateColumn,
    disclosureColumn,
    spaceColumn,
    pdfColumn,
    inviteColumn,
};

constexpr int horizontalMargin = 12;
// The loading indicator: scaled to 0.7 within a 20 by 20 frame.
constexpr int spinnerSide = 14;

// Colour emoji are bitmaps decoded from PNG on every draw at a new size; rows come and
// go as the list scrolls, so each symbol is drawn once and the picture reused.
QPixmap symbolPicture(const QString& symbol, int pixelSize, qreal devicePixelRatio)
{
    // The cache is shared by all rows and never trimmed. Size and pixel ratio are part of the key,
    // so a row built on a screen with another scale gets its own picture rather than a stretched
    // one.
    static QHash<QString, QPixmap> cache;
    const QString key = symbol + QLatin1Char('/') + QString::number(pixelSize) + QLatin1Char('/') +
                        QString::number(devicePixelRatio);
    if (const auto it = cache.constFind(key); it != cache.cend())
        return *it;
    const QFont font = textstyles::emoji(pixelSize);
    // The picture is at least pixelSize on each side, so it has an area to paint on even if the
    // font reports an empty rectangle.
    const QSize size = QFontMetrics(font).boundingRect(symbol).size().expandedTo(QSize(pixelSize, pixelSize));
    // The pixmap is allocated in device pixels but painted in logical ones: a 36 by 36 symbol at
    // ratio 2 takes 72 by 72 pixels. The ratio has to be set before the painter starts, or the
    // symbol would fill only a quarter of the picture.
    QPixmap picture(size * devicePixelRatio);
    picture.setDevicePixelRatio(devicePixelRatio);
    picture.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixmap is copied into the cache.
        QPainter painter(&picture);
        painter.setFont(font);
        painter.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter, symbol);
    }
    cache.insert(key, picture);
    return picture;
}

QLabel* oneLineLabel(const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    // Names and professions come from the reply; plain text keeps Qt from reading any markup in
    // them.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(false);
    return label;
}

} // namespace

// The state must not be null, since the initialisers already read its result. Members are
// initialised in the order the class declares them, and the spinner takes m_pdfButton as its
// parent, so the button has to stay declared before it.
SearchResultDetailUIView::SearchResultDetailUIView(SearchResultRowState* state, int lineColorIndex,
                                                   InviteAction invite, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_lineColorIndex(lineColorIndex)
    , m_invite(std::move(invite))
    , m_grid(new QGridLayout(this))
    , m_scoreBar(new ScoreBar(state->result()->score, this))
    , m_symbolText(candidateSymbol(state->result()->jsonCVData.gender))
    , m_symbol(new QLabel(this))
    , m_name(oneLineLabel(state->result()->name, textstyles::headline(), this))
    , m_profession(oneLineLabel(state->result()->profession, textstyles::subheadline(), this))
    , m_disclosure(new QToolButton(this))
    , m_pdfButton(new QPushButton(QStringLiteral("CV"), this))
    , m_spinner(new ProgressSpinner(spinnerSide, m_pdfButton))
    , m_inviteButton(new QPushButton(QStringLiteral("Invitar"), this))
{
    const IdentifiableQueryResult& row = *state->result();
    setAccessibleName(row.name + QStringLiteral(", ") + row.profession);
    m_grid->setContentsMargins(horizontalMargin, 4, horizontalMargin, 4);
    m_grid->setHorizontalSpacing(12);
    m_grid->setVerticalSpacing(6);
    m_grid->setColumnStretch(spaceColumn, 1);

    m_symbol->setPixmap(symbolPicture(m_symbolText, 36, devicePixelRatioF()));
    // The same test as in candidateSymbol(), so the spoken name agrees with the picture; change
    // both together.
    m_symbol->setAccessibleName(row.jsonCVData.gender == QLatin1String("Masculino")
                                    ? QStringLiteral("Candidato")
                                    : QStringLiteral("Candidata"));
    m_profession->setForegroundRole(QPalette::PlaceholderText);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(m_name);
    texts->addWidget(m_profession);
    auto* candidate = new QHBoxLayout;
    candidate->setSpacing(8);
    candidate->addWidget(m_symbol);
    candidate->addLayout(texts);

    m_disclosure->setCheckable(true);
    m_disclosure->setAutoRaise(true);
    m_disclosure->setArrowType(Qt::RightArrow);
    m_disclosure->setAccessibleName(QStringLiteral("Mostrar detalles de ") + row.name);
    m_disclosure->setToolTip(QStringLiteral("Mostrar detalles"));

    // While loading, the label gives way to the indicator, 0.7 of a 20 by 20 frame.
    m_pdfButton->setToolTip(QStringLiteral("Pulse este botón para ver el CV"));
    m_pdfButton->setAccessibleName(QStringLiteral("CV de ") + row.name);
    // Taken while the button still has its label. showLoading() empties the text, and without this
    // minimum the button could shrink and shift its neighbours.
    m_pdfButton->setMinimumWidth(m_pdfButton->sizeHint().width());
    m_spinner->setFixedSize(spinnerSide, spinnerSide);
    m_spinner->setAccessibleName(QStringLiteral("Cargando CV"));
    m_spinner->hide();
    auto* pdfButtonLayout = new QHBoxLayout(m_pdfButton);
    pdfButtonLayout->setContentsMargins(0, 0, 0, 0);
    pdfButtonLayout->addWidget(m_spinner, 0, Qt::AlignCenter);
    m_inviteButton->setAccessibleName(QStringLiteral("Invitar a ") + row.name);

    m_grid->addWidget(m_scoreBar, 0, scoreColumn, Qt::AlignVCenter);
    m_grid->addLayout(candidate, 0, candidateColumn, Qt::AlignVCenter | Qt::AlignLeading);
    m_grid->addWidget(m_disclosure, 0, disclosureColumn, Qt::AlignVCenter);
    m_grid->addWidget(m_pdfButton, 0, pdfColumn, Qt::AlignVCenter);
    m_grid->addWidget(m_inviteButton, 0, inviteColumn, Qt::AlignVCenter);

    // The button only reports the press; the row opens when the state announces the change. That
    // keeps the state the one record of what is disclosed.
    connect(m_disclosure, &QToolButton::toggled, m_state, &SearchResultRowState::setDisclosed);
    connect(m_state, &SearchResultRowState::disclosedChanged, this, &SearchResultDetailUIView::showDisclosed);
    connect(m_pdfButton, &QPushButton::clicked, m_state, &SearchResultRowState::showPDF);
    connect(m_state, &SearchResultRowState::isLoadingPDFChanged, this,
            &SearchResultDetailUIView::showLoading);
    // Calling an empty std::function throws, so a row without an invite action ignores the press.
    connect(m_inviteButton, &QPushButton::clicked, this, [this] {
        if (m_invite)
            m_invite(*m_state->result());
    });
    // The state may already be disclosed or loading when a row scrolls back into sight, and it
    // sends no signal for that, so both are applied once here.
    showDisclosed(m_state->disclosed());
    showLoading(m_state->isLoadingPDF());
}

const IdentifiableQueryResult& SearchResultDetailUIView::result() const
{
    return *m_state->result();
}

QString SearchResultDetailUIView::candidateSymbol(const QString& storedGender)
{
    return genderSymbol(storedGender == QLatin1String("Masculino") ? Gender::male : Gender::female);
}

QList<TagViewItem> SearchResultDetailUIView::tags(const QStringList& titles)
{
    QList<TagViewItem> items;
    items.reserve(titles.size());
    for (const QString& title : titles)
        items.append(TagViewItem{title, false});
    return items;
}

void SearchResultDetailUIView::showDisclosed(bool disclosed)
{
    {
        // Without the blocker, setChecked() would emit toggled and send the value back to the
        // state that has just announced it.
        const QSignalBlocker blocker(m_disclosure);
        m_disclosure->setChecked(disclosed);
    }
    m_disclosure->setArrowType(disclosed ? Qt::DownArrow : Qt::RightArrow);
    // The empty list doubles as the mark that the details have not been built yet, so they are
    // built at most once per widget.
    if (disclosed && m_disclosedParts.isEmpty())
        buildDisclosedRows();
    // Hidden widgets take no room in the grid, so closing the row returns it to its collapsed
    // height. The change of layout also prompts SearchResultList to measure the row again.
    for (QWidget* part : std::as_const(m_disclosedParts))
        part->setVisible(disclosed);
}

void SearchResultDetailUIView::buildDisclosedRows()
{
    const IdentifiableQueryResult& row = *m_state->result();
    m_summary = new QLabel(row.summarizedText, this);
    m_summary->setTextFormat(Qt::PlainText);
    m_summary->setWordWrap(true);
    m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_techSkillTags = new TagView(tags(row.jsonCVData.techSkills), this);
    m_techSkillTags->setAccessibleName(QStringLiteral("Habilidades técnicas"));
    m_softSkillTags = new TagView(tags(row.jsonCVData.softSkills), this);
    m_softSkillTags->setAccessibleName(QStringLiteral("Habilidades personales"));
    m_languageTags = new TagView(tags(row.jsonCVData.languages), this);
    m_languageTags->setAccessibleName(QStringLiteral("Idiomas"));
    // A fixed strip that leaves some space below the last tags.
    auto* emptyRow = new QWidget(this);
    emptyRow->setFixedHeight(4);

    // Each part under the candidate, across to the buttons; the score column holds a
    // blank, so the parts line up under the name.
    int gridRow = 1;
    for (QWidget* part :
         {static_cast<QWidget*>(m_summary), static_cast<QWidget*>(m_techSkillTags),
          static_cast<QWidget*>(m_softSkillTags), static_cast<QWidget*>(m_languageTags), emptyRow}) {
        auto* blank = new QLabel(QStringLiteral(" "), this);
        m_grid->addWidget(blank, gridRow, scoreColumn);
        // The span is 3 - 1 + 1 = 3 columns: candidate, disclosure and flexible space. It stops
        // short of the two buttons.
        m_grid->addWidget(part, gridRow, candidateColumn, 1, spaceColumn - candidateColumn + 1);
        // The blank is recorded with its part so that both are hidden together; a blank left
        // visible would keep its grid row open.
        m_disclosedParts << blank << part;
        ++gridRow;
    }
}

void SearchResultDetailUIView::showLoading(bool loading)
{
    // The label is emptied because the spinner sits centred on the same button and would overlap
    // it.
    m_pdfButton->setText(loading ? QString() : QStringLiteral("CV"));
    m_spinner->setVisible(loading);
}
