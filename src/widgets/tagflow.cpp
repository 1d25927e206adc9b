/*
 * Fills rows greedily in one pass; the height comes from the same pass, so the two can't disagree.
 */
#include "tagflow.h"

#include <algorithm>

QList<QRect> TagFlow::place(const QList<int>& widths, int viewWidth, int rowHeight)
{
    QList<QRect> boxes;
    boxes.reserve(widths.size());
    const int available = std::max(viewWidth, 1);
    int x = 0;
    int y = 0;
    for (int width : widths) {
        // With 100 available, widths 60, 50, 30 land at x = 0, then 0 and 50 in the second row.
        if (x > 0 && x + width > available) {
            x = 0;
            y += rowHeight;
        }
        const int shown = std::min(width, available);
        boxes << QRect(x, y, shown, rowHeight);
        x += shown;
    }
    return boxes;
}

int TagFlow::height(const QList<int>& widths, int viewWidth, int rowHeight)
{
    const QList<QRect> boxes = place(widths, viewWidth, rowHeight);
    // QRect::bottom() is the last row of pixels inside the box, hence the + 1.
    return boxes.isEmpty() ? 0 : boxes.constLast().bottom() + 1;
}
