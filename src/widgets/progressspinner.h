#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

// An indeterminate progress indicator: a turning arc. Screen readers see a busy
// progress bar; give it an accessible name that says what is loading.
class ProgressSpinner : public QWidget
{
    Q_OBJECT
public:
    explicit ProgressSpinner(int diameter = 28, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    // The arc's colour, white on a dark backdrop for instance; by default the
    // palette's secondary text colour.
    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer m_timer;
    int m_diameter;
    int m_angle = 0;
    QColor m_color; // invalid: from the palette
};
