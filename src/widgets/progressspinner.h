#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

// An indeterminate progress indicator: a turning arc.
class ProgressSpinner : public QWidget
{
    Q_OBJECT
public:
    explicit ProgressSpinner(int diameter = 28, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    // The arc's colour; grey by default, white on a dark backdrop.
    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer m_timer;
    int m_diameter;
    int m_angle = 0;
    QColor m_color{0x6e, 0x6e, 0x73};
};
