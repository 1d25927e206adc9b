#pragma once

#include <QWidget>

// A row's score as a bar 100 long and 20 high: one point of green ("GreenBar") per
// point of score, the rest white ("WhiteBar"); all green from 100 up. No number is
// drawn; the tooltip and the accessible name carry it, rounded to one decimal.
class ScoreBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr QSize barSize{100, 20};

    explicit ScoreBar(float score = 0, QWidget* parent = nullptr);

    float score() const { return m_score; }
    void setScore(float score);

    // The two parts' lengths; white is 0 when the bar is all green.
    qreal greenWidth() const;
    qreal whiteWidth() const;
    // "37,5", the score as the tooltip and a screen reader give it.
    static QString scoreText(float score);

    QSize sizeHint() const override { return barSize; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    float m_score = 0;
};
