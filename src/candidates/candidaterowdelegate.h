#pragma once

#include <QHash>
#include <QPixmap>
#include <QStyledItemDelegate>

// Draws one candidate row: the gender emoji at 36, the name in the headline style
// and below it the profession, each on one line, and a warning at the end of a row the
// records service does not hold. No widget per row, and every row has
// the same height, so a list of ten thousand candidates scrolls as fast as one of ten.
class CandidateRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int emojiSize = 36;
    static constexpr int verticalInset = 4;
    static constexpr int spacing = 8;
    static constexpr int horizontalInset = 8;
    static constexpr int notStoredMarkSize = 18;

    explicit CandidateRowDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    // The emoji are drawn once per scale and reused: shaping a joined emoji sequence
    // on every paint is the costliest part of a row.
    const QPixmap& emojiPixmap(const QString& emoji, qreal devicePixelRatio) const;

    mutable QHash<QString, QPixmap> m_emojiCache;
};
