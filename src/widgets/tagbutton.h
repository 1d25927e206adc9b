#pragma once

#include <QAbstractButton>

// One tag of a tag cloud: a checkable capsule whose checked state is the tag's
// selection. Its colours are fixed, not the palette's: red, green and the orange
// outline are the tags' coded look. The button covers the tag's margin too, where its
// focus ring goes; only the capsule takes clicks.
class TagButton : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr int tagHeight = 24;
    static constexpr int margin = 4;
    static constexpr int horizontalPadding = 10;
    static constexpr int boxHeight = tagHeight + 2 * margin;

    explicit TagButton(QWidget* parent = nullptr);

    // The tag's width with its margins, for the full title on one line.
    int measuredWidth() const;
    // Places the tag in a box (margins included), eliding the title when the box is
    // narrower than the title needs; an elided tag shows its full title as tooltip.
    void placeIn(const QRect& box);
    QString shownText() const { return m_shownText; }

signals:
    // The arrow keys: -1 for the tag before, +1 for the one after.
    void stepRequested(int step);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    QRect capsule() const;

    QString m_shownText;
};
