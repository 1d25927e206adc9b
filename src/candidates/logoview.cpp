/*
 * Lays out one centred column of logo, model hint with its button, and empty-list hint, and
 * decides which hints show. The state comes from two sources: the settings, connected in the
 * constructor, and the model, attached later through setModel. Their change signals all lead to
 * updateHints, which reads the whole state afresh, so the order in which they arrive does not
 * matter. The logo is painted apart from this, at construction and on a palette change.
 */
#include "logoview.h"

#include "app/model.h"
#include "settings/store/appsettings.h"
#include "widgets/assets.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel* hint(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    // Centred within the whole width, never squeezed to the width of a layout slot:
    // a wrapped text gets the height its lines need only at the width it is laid out in.
    label->setAlignment(Qt::AlignHCenter);
    label->setAccessibleName(text);
    return label;
}

} // namespace

QString LogoView::modelsNeededText()
{
    return QStringLiteral("Quenda necesita un servidor Ollama y dos modelos: uno de lenguaje, que lee los "
                          "currículums y escribe las cartas de invitación, y otro de embeddings, para la "
                          "búsqueda semántica. Elíjalos en las preferencias.");
}

QString LogoView::emptyListText()
{
    return QStringLiteral("Aún no hay currículums. Para añadir uno, arrastre su PDF a esta ventana o elija "
                          "Archivo ▸ Abrir currículum... (Ctrl+O).");
}

LogoView::LogoView(AppSettings& settings, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_image(new QLabel(this))
    , m_modelsHint(hint(modelsNeededText(), this))
    , m_modelSettings(new QPushButton(QStringLiteral("&Elegir los modelos..."), this))
    , m_emptyListHint(hint(emptyListText(), this))
{
    m_image->setObjectName(QStringLiteral("Norcasa"));
    m_image->setAlignment(Qt::AlignCenter);
    m_image->setAccessibleName(QStringLiteral("Logotipo de Norcasa"));
    m_image->setAccessibleDescription(QStringLiteral("Ningún candidato elegido"));
    paintLogo();
    m_modelsHint->setObjectName(QStringLiteral("modelsNeededHint"));
    m_emptyListHint->setObjectName(QStringLiteral("emptyListHint"));
    m_modelSettings->setObjectName(QStringLiteral("modelSettingsButton"));
    m_modelSettings->setAccessibleName(QStringLiteral("Elegir los modelos"));
    m_modelSettings->setAccessibleDescription(
        QStringLiteral("Abre las preferencias en la pestaña de los modelos"));
    // Inside a dialog a push button is auto-default and could answer a Return pressed in another
    // field; this one must be activated itself.
    m_modelSettings->setAutoDefault(false);
    // The click is passed on as a signal; opening the preferences is left to whoever listens.
    connect(m_modelSettings, &QPushButton::clicked, this, &LogoView::modelSettingsRequested);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 20, 40, 20);
    layout->setSpacing(12);
    // Hidden hints take no room, so this stretch and the equal one at the end keep whatever is
    // visible centred vertically.
    layout->addStretch(1);
    layout->addWidget(m_image, 0, Qt::AlignHCenter);
    layout->addSpacing(8);
    layout->addWidget(m_modelsHint);
    layout->addWidget(m_modelSettings, 0, Qt::AlignHCenter);
    layout->addWidget(m_emptyListHint);
    layout->addStretch(1);

    connect(&m_settings, &AppSettings::bothModelsSelectedChanged, this, &LogoView::updateHints);
    // The signal reports only later changes, so the first state is set by hand. There is no model
    // yet, which keeps the empty-list hint hidden.
    updateHints();
}

void LogoView::setModel(Model* model)
{
    // A null model, or another one while the first is alive, is ignored, so the signals below are
    // not connected twice.
    if (m_model || !model)
        return;
    m_model = model;
    // Emptiness depends on the records and on the load state, and either may change without the
    // other.
    connect(m_model, &Model::dbRecordsChanged, this, &LogoView::updateHints);
    connect(m_model, &Model::loadStateChanged, this, &LogoView::updateHints);
    updateHints();
}

void LogoView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The pixmap was made with the old highlight colour and does not follow the palette by itself.
    if (event->type() == QEvent::PaletteChange)
        paintLogo();
}

void LogoView::paintLogo()
{
    m_image->setPixmap(assets::norcasaLogo(QSize(logoSide, logoSide), palette().color(QPalette::Highlight),
                                           devicePixelRatioF()));
}

void LogoView::updateHints()
{
    const bool needsModels = !m_settings.bothModelsSelected();
    m_modelsHint->setVisible(needsModels);
    m_modelSettings->setVisible(needsModels);
    // Only a list known to be empty: not while it loads, nor when it could not be had.
    const bool empty =
        m_model && m_model->loadState() == Model::LoadState::loaded && m_model->dbRecords().isEmpty();
    // Without a model, or after it was destroyed and the QPointer became null, this is false and
    // the hint stays hidden.
    m_emptyListHint->setVisible(empty);
}
