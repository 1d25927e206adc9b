/*
 * Draws a title and a smaller size text on one baseline, for the open list as well as the closed
 * picker. paint() has the style draw the item without its text, then works out the text area and
 * colours and passes them to drawEntry(). drawEntry() is static and needs no model index, which
 * lets ModelPicker call it from its own paintEvent().
 */
#include "modelpickerdelegate.h"

#include "modelpicker.h"
#include "widgets/textstyles.h"
#include "widgets/themecolours.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>

namespace {

constexpr int sizeGap = 4;

} // namespace

void ModelPickerDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const
{
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    // The item text of a named entry can include the size, which would then appear twice, so the
    // title is taken from the name role. An entry without a name uses the item text.
    const QString title = index.data(ModelPicker::nameRole).isValid()
                              ? index.data(ModelPicker::nameRole).toString()
                              : item.text;
    const QString size = index.data(ModelPicker::sizeRole).toString();
    // This must happen before drawControl(), or the style would draw the text as well, beneath the
    // one drawn here.
    item.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);

    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget);
    const bool selected = item.state & QStyle::State_Selected;
    const QColor color = item.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    // The secondary colour is worked out against Base, which is not what a selected row stands on,
    // so there the size shares the title's colour.
    const QColor sizeColor =
        selected ? color : themecolours::secondaryText(item.palette, QPalette::Text, QPalette::Base);
    drawEntry(painter, textRect.adjusted(2, 0, -2, 0), item.font, title, color, size, sizeColor);
}

void ModelPickerDelegate::drawEntry(QPainter* painter, const QRect& rect, const QFont& font,
                                    const QString& title, const QColor& titleColor, const QString& size,
                                    const QColor& sizeColor)
{
    painter->save();
    const QFontMetrics titleMetrics(font);
    const QFont sizeFont = textstyles::subheadline();
    const QFontMetrics sizeMetrics(sizeFont);
    // Centres the title's ascent and descent in the rectangle: with top 0, height 20, ascent 12
    // and descent 4 the baseline is (20 + 12 - 4) / 2 = 14, which leaves 2 pixels above and below.
    const int baseline = rect.top() + (rect.height() + titleMetrics.ascent() - titleMetrics.descent()) / 2;

    // Room for the size is set aside first, so a long title gives way: in 100 pixels, a size 46
    // wide plus the gap of 4 leaves 50 for the title. If the size alone is wider than the
    // rectangle, the title gets 0 rather than a negative width.
    const int sizeWidth = size.isEmpty() ? 0 : sizeGap + sizeMetrics.horizontalAdvance(size);
    const QString shownTitle =
        titleMetrics.elidedText(title, Qt::ElideMiddle, qMax(0, rect.width() - sizeWidth));
    painter->setFont(font);
    painter->setPen(titleColor);
    painter->drawText(QPoint(rect.left(), baseline), shownTitle);

    if (!size.isEmpty()) {
        // Measured from the shortened title, so the size follows directly on what was drawn.
        const int x = rect.left() + titleMetrics.horizontalAdvance(shownTitle) + sizeGap;
        painter->setFont(sizeFont);
        painter->setPen(sizeColor);
        painter->drawText(QPoint(x, baseline),
                          sizeMetrics.elidedText(size, Qt::ElideRight, rect.right() - x));
    }
    painter->restore();
}
