#pragma once

#include <QWidget>

class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;

// The layer shown over the whole window while a PDF is dragged over it: black at 70 %,
// the plus symbol and "Deposita el currículum aquí..." in white. It fades in and out
// and lets every mouse and drag event through to the window below.
class DropOverlay : public QWidget
{
    Q_OBJECT
public:
    static constexpr int fadeMilliseconds = 180;

    explicit DropOverlay(QWidget* parent);

    // Fades in or out; `targeted` is the state asked for last.
    void setTargeted(bool targeted);
    bool isTargeted() const { return m_targeted; }
    QLabel* messageLabel() const { return m_message; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QGraphicsOpacityEffect* m_opacity;
    QPropertyAnimation* m_fade;
    QLabel* m_symbol;
    QLabel* m_message;
    bool m_targeted = false;
};
