#include "formsection.h"

#include "widgets/themecolours.h"

#include <QPainter>
#include <QVBoxLayout>

namespace {

// Inner margin of the box on the leading and trailing sides.
constexpr int sideMargin = 12;
constexpr qreal cornerRadius = 8;

} // namespace

FormSection::FormSection(int spacing, int verticalMargin, QWidget* parent)
    : QFrame(parent)
{
    m_rows = new QVBoxLayout(this);
    m_rows->setSpacing(spacing);
    // The box's own padding of 4 comes on top of the rows' margin.
    m_rows->setContentsMargins(sideMargin, verticalMargin + 4, sideMargin, verticalMargin + 4);
    m_rows->setAlignment(Qt::AlignTop);
}

void FormSection::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(
        QPen(themecolours::mix(palette().color(QPalette::Base), palette().color(QPalette::Text), 0.14), 1));
    painter.setBrush(palette().color(QPalette::Base));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
}
