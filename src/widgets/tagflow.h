#pragma once

#include <QList>
#include <QRect>

// Where the tags of a tag cloud go: left to right in list order, a tag that does not fit
// into the rest of its row starting the next row at the left edge. A tag wider than the
// view gets a row of its own, right where the rows stand, and is narrowed to the view's
// width; it never leaves an empty row above it.
struct TagFlow
{
    // One box per measured tag width (margins included), each rowHeight high.
    static QList<QRect> place(const QList<int>& widths, int viewWidth, int rowHeight);
    // The height the boxes of place() take up: 0 without tags.
    static int height(const QList<int>& widths, int viewWidth, int rowHeight);
};
