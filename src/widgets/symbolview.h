#pragma once

#include <QColor>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

// One drawn symbol in one colour; it can turn continuously about its centre. Screen
// readers see an image; its accessible name says what the symbol means.
class SymbolView : public QWidget
{
    Q_OBJECT
public:
    explicit SymbolView(const QString& name, const QColor& color, int side = 16, QWidget* parent = nullptr);

    void setSymbol(const QString& name, const QColor& color);
    QString symbolName() const { return m_name; }
    QColor color() const { return m_color; }

    // Turning stops at once when switched off; while the view is hidden it pauses.
    void setSpinning(bool spinning);
    bool isSpinning() const { return m_spinning; }
    bool isAnimating() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateAnimation();

    QString m_name;
    QColor m_color;
    int m_side;
    bool m_spinning = false;
    qreal m_angle = 0;
    QVariantAnimation m_turning;
};
