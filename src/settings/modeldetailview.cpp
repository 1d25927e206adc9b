/*
 * Shows one model's details and capability badges on a rounded panel. The constructor builds the
 * lines once from the model, and nothing here rebuilds them, so another model needs a new view.
 * The panel colour is kept as Window in the view's own palette: updatePanelColour() derives it
 * from the parent's palette, paintEvent() fills with it, and the row labels take it as their
 * background. changeEvent() derives it again when the palette or the parent changes.
 */
#include "modeldetailview.h"

#include "capabilitybadge.h"
#include "capabilitybadgecontent.h"
#include "formparts.h"
#include "modeldetailrow.h"
#include "widgets/textstyles.h"
#include "widgets/themecolours.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int rowSpacing = 6;
constexpr int innerMargin = 8;
constexpr int partSpacing = 8;
constexpr qreal cornerRadius = 8;
constexpr qreal backgroundOpacity = 0.1;

// The label belongs to `parent` at once, but the returned layout has no owner until the caller
// adds it to another layout.
QHBoxLayout* row(QWidget* parent, const QString& labelText)
{
    auto* layout = new QHBoxLayout;
    layout->setSpacing(partSpacing);
    auto* label = new QLabel(labelText, parent);
    label->setFont(textstyles::smallestCaption());
    themecolours::useSecondaryText(label, QPalette::Window);
    layout->addWidget(label);
    return layout;
}

} // namespace

ModelDetailView::ModelDetailView(const OllamaModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    // This comes before the labels are made, so that they start out with the panel's palette
    // rather than the form's.
    updatePanelColour();
    auto* column = new QVBoxLayout(this);
    column->setSpacing(rowSpacing);
    column->setContentsMargins(innerMargin, innerMargin, innerMargin, innerMargin);

    const QFont valueFont = textstyles::monospaced(textstyles::smallestCaption());
    for (const ModelDetailRow& detail : modelDetailRows(model)) {
        QHBoxLayout* line = row(this, detail.label);
        // The invalid colour keeps the value in the inherited WindowText, which
        // updatePanelColour() sets to the form's text colour.
        QLabel* value = formparts::label(detail.value, valueFont, QColor(), this);
        value->setObjectName(QStringLiteral("detailValue"));
        line->addWidget(value);
        // The stretch takes the spare width, so label and value stay together at the leading edge.
        line->addStretch(1);
        column->addLayout(line);
    }

    // This line is added even for a model with no declared capability, and then shows its label
    // alone.
    QHBoxLayout* capabilities = row(this, QStringLiteral("Capabilities:"));
    for (const CapabilityBadgeContent& badge : capabilityBadges(model.capabilities))
        capabilities->addWidget(new CapabilityBadge(badge.text, badge.color, this));
    capabilities->addStretch(1);
    column->addLayout(capabilities);
}

void ModelDetailView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Window));
    painter.drawRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
}

void ModelDetailView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        updatePanelColour();
}

void ModelDetailView::updatePanelColour()
{
    // setPalette() below sends a PaletteChange that comes straight back through changeEvent(); the
    // flag stops that nested call.
    if (m_updatingColour)
        return;
    m_updatingColour = true;
    // The parent's palette is read because the view's own already holds the mixed colour as
    // Window. A view without a parent falls back to the default palette.
    const QPalette form = parentWidget() ? parentWidget()->palette() : QPalette();
    QPalette own = palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        // Grey at its opacity over the base, worked out once instead of blended on paint.
        own.setColor(
            group, QPalette::Window,
            themecolours::mix(form.color(group, QPalette::Base), textstyles::grey(), backgroundOpacity));
        // Labels write in WindowText, so it takes the colour the form uses for text on its base.
        own.setColor(group, QPalette::WindowText, form.color(group, QPalette::Text));
    }
    // An equal palette is not set again, which spares the child widgets a round of change events.
    if (own != palette())
        setPalette(own);
    m_updatingColour = false;
}
