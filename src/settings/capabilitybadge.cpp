#include "capabilitybadge.h"

#include "widgets/textstyles.h"
#include "widgets/themecolours.h"

#include <QFontMetrics>
#include <QPainter>

namespace {

constexpr int horizontalPadding = 6;
constexpr int verticalPadding = 2;
constexpr qreal cornerRadius = 4;
constexpr qreal backgroundOpacity = 0.2;
constexpr double smallestTypeContrast = 7.5;

} // namespace

CapabilityBadge::CapabilityBadge(const QString& text, const QColor& color, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
    , m_color(color)
{
    setFont(textstyles::smallestCaption());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
}

QSize CapabilityBadge::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(m_text) + 2 * horizontalPadding,
            metrics.height() + 2 * verticalPadding};
}

QSize CapabilityBadge::minimumSizeHint() const
{
    return sizeHint();
}

void CapabilityBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor background = m_color;
    background.setAlphaF(backgroundOpacity);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    // The badge keeps its colour; only its lightness moves where the pane's base
    // (light or dark) would swallow it. Its type is the smallest there is, whose thin
    // strokes show lighter than their colour: it aims higher than other text.
    const QColor base =
        parentWidget() ? parentWidget()->palette().color(QPalette::Window) : palette().color(QPalette::Base);
    painter.setPen(themecolours::readableOn(m_color, themecolours::mix(base, m_color, backgroundOpacity),
                                            smallestTypeContrast));
    painter.drawText(rect(), Qt::AlignCenter, m_text);
}
