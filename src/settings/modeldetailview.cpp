#include "modeldetailview.h"

#include "capabilitybadge.h"
#include "capabilitybadgecontent.h"
#include "formparts.h"
#include "modeldetailrow.h"
#include "widgets/textstyles.h"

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

QHBoxLayout* row(QWidget* parent, const QString& labelText)
{
    auto* layout = new QHBoxLayout;
    layout->setSpacing(partSpacing);
    layout->addWidget(
        formparts::label(labelText, textstyles::smallestCaption(), textstyles::formSecondaryText(), parent));
    return layout;
}

} // namespace

ModelDetailView::ModelDetailView(const OllamaModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    auto* column = new QVBoxLayout(this);
    column->setSpacing(rowSpacing);
    column->setContentsMargins(innerMargin, innerMargin, innerMargin, innerMargin);

    const QFont valueFont = textstyles::monospaced(textstyles::smallestCaption());
    for (const ModelDetailRow& detail : modelDetailRows(model)) {
        QHBoxLayout* line = row(this, detail.label);
        QLabel* value =
            formparts::label(detail.value, valueFont, palette().color(QPalette::WindowText), this);
        value->setObjectName(QStringLiteral("detailValue"));
        line->addWidget(value);
        line->addStretch(1);
        column->addLayout(line);
    }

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
    QColor background = textstyles::grey();
    background.setAlphaF(backgroundOpacity);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
}
