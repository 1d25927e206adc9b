#pragma once

#include "tagviewitem.h"

#include <QList>
#include <QWidget>

class TagButton;

// Tags that flow left to right and wrap like the words of a paragraph. A click (or
// Space on the focused tag) toggles its selection. The view is one stop of the tab
// chain; the arrow keys move between its tags. Its height follows the wrapping through
// heightForWidth, so a layout gives it exactly the rows it needs.
class TagView : public QWidget
{
    Q_OBJECT
public:
    explicit TagView(QList<TagViewItem> tags = {}, QWidget* parent = nullptr);

    const QList<TagViewItem>& tags() const;
    void setTags(QList<TagViewItem> tags);

    // The box of a tag (margins included) in the view, as last laid out.
    QRect tagRect(int index) const;

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void tagsChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuildButtons();
    void relayout();
    void focusTag(int index);
    void makeTabStop(int index);
    QList<int> measuredWidths() const;

    QList<TagViewItem> m_tags;
    QList<TagButton*> m_buttons;
};
