#pragma once

#include <QStyledItemDelegate>

class QFont;
class QPainter;

// Draws a model picker's entries: the name, then the size in small grey type.
class ModelPickerDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

    // Draws `title` and, when not empty, `size` after it, on one baseline within `rect`.
    static void drawEntry(QPainter* painter, const QRect& rect, const QFont& font, const QString& title,
                          const QColor& titleColor, const QString& size, const QColor& sizeColor);
};
