/*
 * Draws a tab bar as one rounded box of joined segments and leaves choice, keys and focus to the
 * tab bar beneath. tabSizeHint() gives each segment's size, on which the layout and sizeHint()
 * build; painting then follows the resulting tab rectangles. segmentFont() serves both measuring
 * and drawing, so the two agree. Changes of the current tab are passed on as currentIndexChanged.
 */
#include "segmentedcontrol.h"

#include "themecolours.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int horizontalPadding = 16;
constexpr int verticalPadding = 4;
constexpr qreal cornerRadius = 6;

} // namespace

SegmentedControl::SegmentedControl(const QStringList& segments, QWidget* parent)
    : TabStrip(parent)
{
    setExpanding(false);
    setUsesScrollButtons(false);
    setElideMode(Qt::ElideNone);
    setDocumentMode(true);
    setAttribute(Qt::WA_Hover);
    for (const QString& segment : segments)
        addTab(segment);
    setCurrentIndex(0);
    // Connected after the tabs are added and the first is chosen, so construction itself sends no
    // currentIndexChanged.
    connect(this, &QTabBar::currentChanged, this, &SegmentedControl::currentIndexChanged);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QFont SegmentedControl::segmentFont(bool chosen) const
{
    QFont shown = font();
    if (chosen)
        shown.setWeight(QFont::DemiBold);
    return shown;
}

QSize SegmentedControl::tabSizeHint(int index) const
{
    // Measured in the chosen segment's weight, so choosing one moves nothing.
    const QFontMetrics metrics(segmentFont(true));
    // A text 50 pixels wide gives a segment of 50 + 2 * 16 = 82.
    return {metrics.horizontalAdvance(tabText(index)) + 2 * horizontalPadding,
            metrics.height() + 2 * verticalPadding};
}

QSize SegmentedControl::sizeHint() const
{
    QSize size;
    for (int i = 0; i < count(); ++i) {
        const QSize tab = tabSizeHint(i);
        size = QSize(size.width() + tab.width(), qMax(size.height(), tab.height()));
    }
    return size;
}

QSize SegmentedControl::minimumSizeHint() const
{
    return sizeHint();
}

void SegmentedControl::paintEvent(QPaintEvent*)
{
    if (count() == 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colours = palette();
    const QColor button = colours.color(QPalette::Button);
    const QColor buttonText = colours.color(QPalette::ButtonText);
    const QColor border = themecolours::mix(button, buttonText, 0.35);

    // Moved in by half a pixel below, the one-pixel border falls on whole pixels and is not
    // blurred by antialiasing.
    QRectF whole;
    for (int i = 0; i < count(); ++i)
        whole |= QRectF(tabRect(i));
    // The bar may lay its tabs out a pixel past its own edge.
    whole = whole.intersected(QRectF(rect())).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(whole, cornerRadius, cornerRadius);
    painter.fillPath(outline, button);

    // -1 matches no segment, so nothing is highlighted while the pointer is elsewhere.
    const int hovered = testAttribute(Qt::WA_UnderMouse) ? tabAt(mapFromGlobal(QCursor::pos())) : -1;
    painter.save();
    // The clip rounds the outer corners of the square segment fills. It is lifted before the
    // border is drawn, whose outer half would otherwise be cut off.
    painter.setClipPath(outline);
    for (int i = 0; i < count(); ++i) {
        const QRect segment = tabRect(i);
        const bool chosen = i == currentIndex();
        QColor fill = button;
        QColor ink = buttonText;
        if (chosen) {
            // A tint of the accent over the base: it stands out on light and dark
            // palettes, and the text colour of the base reads on it.
            fill = themecolours::mix(colours.color(QPalette::Base), colours.color(QPalette::Highlight), 0.25);
            ink = themecolours::readableOn(colours.color(QPalette::Text), fill);
        } else if (i == hovered && isEnabled()) {
            fill = themecolours::mix(button, buttonText, 0.08);
        }
        // Comes after the choice of ink, so a disabled control greys the chosen segment's text
        // too.
        if (!isEnabled())
            ink = colours.color(QPalette::Disabled, QPalette::ButtonText);
        painter.fillRect(segment, fill);
        painter.setFont(segmentFont(chosen));
        painter.setPen(ink);
        painter.drawText(segment, Qt::AlignCenter, tabText(i));
        // A divider lies on its segment's own left edge, so it must follow that segment's fill,
        // which would cover it. The first segment needs none.
        if (i > 0) {
            painter.setPen(QPen(border, 1));
            painter.drawLine(QPointF(segment.left() + 0.5, whole.top()),
                             QPointF(segment.left() + 0.5, whole.bottom()));
        }
    }
    painter.restore();
    painter.setPen(QPen(border, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);

    if (hasFocus() && currentIndex() >= 0) {
        // Two pixels in, the ring clears the border, and its corner radius shrinks by the same
        // amount to 4.
        const QRectF ring = QRectF(tabRect(currentIndex())).adjusted(2, 2, -2, -2);
        painter.setPen(QPen(colours.color(QPalette::Highlight), 2));
        painter.drawRoundedRect(ring, cornerRadius - 2, cornerRadius - 2);
    }
}
