/*
 * A tag's title and selection; equality lets TagView::setTags ignore unchanged lists.
 */
#pragma once

#include <QString>

struct TagViewItem
{
    QString title;
    bool isSelected = false;

    friend bool operator==(const TagViewItem&, const TagViewItem&) = default;
};
