/*
 * Paints a faint full ring with a stronger arc that a timer moves round. The timer is started by
 * the show event and stopped by the hide event, so a hidden spinner does not keep repainting; the
 * angle is kept, and turning resumes where it stopped. A valid m_color colours both ring and arc,
 * otherwise the palette is asked at each paint.
 */
#include "progressspinner.h"

#include "accessibility.h"
#include "themecolours.h"

#include <QPainter>
#include <QPen>

ProgressSpinner::ProgressSpinner(int diameter, QWidget* parent)
    : QWidget(parent)
    , m_diameter(diameter)
{
    accessibility::install();
    m_timer.setInterval(50);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Twelve steps of 30 degrees at 50 ms make a full turn in about 0.6 seconds.
        m_angle = (m_angle + 30) % 360;
        update();
    });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ProgressSpinner::sizeHint() const
{
    return {m_diameter, m_diameter};
}

void ProgressSpinner::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void ProgressSpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int side = qMin(width(), height());
    const qreal pen = qMax(2.0, side / 9.0);
    // Inset by half the pen so the stroke stays inside the widget; at side 28 the pen is about 3.1
    // wide.
    const QRectF box((width() - side) / 2.0 + pen / 2, (height() - side) / 2.0 + pen / 2, side - pen,
                     side - pen);
    // The track faintly, the arc as secondary text: both from the palette.
    QColor track = m_color.isValid() ? m_color : palette().color(QPalette::WindowText);
    track.setAlphaF(m_color.isValid() ? 0.25f : 0.12f);
    painter.setPen(QPen(track, pen));
    painter.drawEllipse(box);
    const QColor arc = m_color.isValid()
                           ? m_color
                           : themecolours::secondaryText(palette(), QPalette::WindowText, QPalette::Window);
    painter.setPen(QPen(arc, pen, Qt::SolidLine, Qt::RoundCap));
    // Qt counts angles in sixteenths of a degree, anticlockwise, so the minus sign makes the
    // 100-degree arc turn clockwise.
    painter.drawArc(box, -m_angle * 16, 100 * 16);
}

void ProgressSpinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_timer.start();
}

void ProgressSpinner::hideEvent(QHideEvent* event)
{
    m_timer.stop();
    QWidget::hideEvent(event);
}
