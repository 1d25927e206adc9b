/*
 * Paints a row from the outside in: the style's background, the emoji at the left, the optional
 * warning at the right, then two lines of text in the width that remains. sizeHint and paint
 * measure with the same fonts and vertical inset, so a change to one needs the same change in the
 * other. Emoji come from a cache that paint fills on first use.
 */
#include "candidaterowdelegate.h"

#include "candidatelistmodel.h"
#include "widgets/symbols.h"
#include "widgets/textstyles.h"
#include "widgets/themecolours.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>

CandidateRowDelegate::CandidateRowDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{}

const QPixmap& CandidateRowDelegate::emojiPixmap(const QString& emoji, qreal devicePixelRatio) const
{
    // The scale is part of the key, so a list moved to a screen with another scale gets a sharp
    // pixmap of its own.
    const QString key = emoji + QLatin1Char('@') + QString::number(devicePixelRatio);
    auto it = m_emojiCache.find(key);
    if (it != m_emojiCache.end())
        return *it;
    const QFont font = textstyles::emoji(emojiSize);
    const QFontMetrics metrics(font);
    // A square of the larger measure, as an emoji can be wider than its line is high.
    const int side = qMax(metrics.height(), metrics.horizontalAdvance(emoji));
    // Sized in device pixels: a side of 48 at scale 1.5 makes 72 by 72, which still measures 48
    // when laid out.
    QPixmap pixmap(QSize(side, side) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    {
        // The block ends the painter before the pixmap is copied into the cache.
        QPainter painter(&pixmap);
        painter.setFont(font);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.drawText(QRect(0, 0, side, side), Qt::AlignCenter, emoji);
    }
    // The reference points into the hash and may not outlast the next insertion; paint is done
    // with it before asking for another.
    return *m_emojiCache.insert(key, pixmap);
}

QSize CandidateRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    const QFontMetrics name(textstyles::headline());
    const QFontMetrics profession(textstyles::subheadline());
    const int text = name.height() + profession.height();
    const int emoji = QFontMetrics(textstyles::emoji(emojiSize)).height();
    // The taller of the two columns decides: text of 40 beside an emoji of 42 gives 2 * 4 + 42 =
    // 50.
    const int height = 2 * verticalInset + qMax(text, emoji);
    return {qMax(option.rect.width(), 200), height};
}

void CandidateRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const
{
    // initStyleOption fills in the row's text and icon; both are cleared so that the style draws
    // only what lies behind them, such as the selection.
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    background.icon = {};
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    const QRect content =
        option.rect.adjusted(horizontalInset, verticalInset, -horizontalInset, -verticalInset);
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QPixmap& emoji = emojiPixmap(index.data(CandidateListModel::EmojiRole).toString(), dpr);
    const QSize emojiSide = emoji.deviceIndependentSize().toSize();
    const QRect emojiRect(content.left(), content.top() + (content.height() - emojiSide.height()) / 2,
                          emojiSide.width(), emojiSide.height());
    painter->drawPixmap(emojiRect.topLeft(), emoji);

    const bool selected = option.state & QStyle::State_Selected;
    const QPalette::ColorGroup group =
        option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
    // The rows stand on the sidebar's window colour.
    const QColor primary =
        option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::WindowText);
    QPalette shades = option.palette;
    shades.setCurrentColorGroup(group);
    const QColor secondary =
        selected ? primary : themecolours::secondaryText(shades, QPalette::WindowText, QPalette::Window);

    const QFont nameFont = textstyles::headline();
    const QFont professionFont = textstyles::subheadline();
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics professionMetrics(professionFont);
    // QRect::right() is the last column inside, hence the + 1: an emoji 48 wide at 8 ends at 55,
    // and the text starts at 64.
    const int textLeft = emojiRect.right() + 1 + spacing;
    int textRight = content.right();
    if (index.data(CandidateListModel::NotStoredRole).toBool()) {
        // The service does not hold this candidate: a warning at the end of the row.
        const QRect mark(content.right() - notStoredMarkSize + 1,
                         content.top() + (content.height() - notStoredMarkSize) / 2, notStoredMarkSize,
                         notStoredMarkSize);
        painter->drawPixmap(mark.topLeft(), symbols::pixmap(u"exclamationmark.triangle.fill", mark.size(),
                                                            textstyles::orange(), dpr));
        // With content.right() at 191 the mark covers 174 to 191, and the text's right limit moves
        // to 166.
        textRight = mark.left() - spacing;
    }
    // A very narrow row would give a negative width, so it stops at 0.
    const int textWidth = qMax(0, textRight - textLeft);
    const int textHeight = nameMetrics.height() + professionMetrics.height();
    const int top = content.top() + (content.height() - textHeight) / 2;

    // The view's painter goes on to other rows, so the font and pen set here must not stay on it.
    painter->save();
    painter->setFont(nameFont);
    painter->setPen(primary);
    painter->drawText(QRect(textLeft, top, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      textstyles::elidedLine(nameMetrics, index.data(Qt::DisplayRole).toString(), textWidth));
    painter->setFont(professionFont);
    painter->setPen(secondary);
    painter->drawText(QRect(textLeft, top + nameMetrics.height(), textWidth, professionMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      textstyles::elidedLine(professionMetrics,
                                             index.data(CandidateListModel::ProfessionRole).toString(),
                                             textWidth));
    painter->restore();
}
