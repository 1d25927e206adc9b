/*
 * Paints one named shape in one colour and can turn it, one full turn a second. The running
 * animation writes m_angle and asks for a repaint, and paintEvent reads the angle, name and colour
 * afresh each time. setSpinning and the show and hide handlers all end in updateAnimation, which
 * alone starts or stops the animation.
 */
#include "symbolview.h"

#include "accessibility.h"
#include "symbols.h"

#include <QPainter>

SymbolView::SymbolView(const QString& name, const QColor& color, int side, QWidget* parent)
    : QWidget(parent)
    , m_name(name)
    , m_color(color)
    , m_side(side)
{
    accessibility::install();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_turning.setStartValue(0.0);
    m_turning.setEndValue(360.0);
    m_turning.setDuration(1000);
    m_turning.setLoopCount(-1);
    connect(&m_turning, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_angle = value.toReal();
        update();
    });
}

void SymbolView::setSymbol(const QString& name, const QColor& color)
{
    if (name == m_name && color == m_color)
        return;
    m_name = name;
    m_color = color;
    update();
}

void SymbolView::setSpinning(bool spinning)
{
    if (spinning == m_spinning)
        return;
    m_spinning = spinning;
    // Without this the symbol would stay tilted at the last angle the animation wrote.
    if (!spinning)
        m_angle = 0;
    updateAnimation();
    update();
}

bool SymbolView::isAnimating() const
{
    return m_turning.state() == QAbstractAnimation::Running;
}

QSize SymbolView::sizeHint() const
{
    return {m_side, m_side};
}

void SymbolView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = qMin(width(), height());
    // The shape meets these transforms in reverse order: centre to the origin, scale, turn, then
    // out to the widget's middle. A 16 by 20 widget gives side 16 and scale 16 / 24.
    painter.translate(width() / 2.0, height() / 2.0);
    painter.rotate(m_angle);
    painter.scale(side / symbols::canvas, side / symbols::canvas);
    painter.translate(-symbols::canvas / 2, -symbols::canvas / 2);
    painter.fillPath(symbols::shape(m_name), m_color);
}

void SymbolView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateAnimation();
}

void SymbolView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    updateAnimation();
}

void SymbolView::updateAnimation()
{
    // Hiding leaves m_spinning set, so the next show starts turning again, from 0 degrees.
    const bool run = m_spinning && isVisible();
    if (run && m_turning.state() != QAbstractAnimation::Running)
        m_turning.start();
    else if (!run && m_turning.state() != QAbstractAnimation::Stopped)
        m_turning.stop();
}
