/*
 * Declares a label widget whose text and colour come in through the constructor and have getters
 * but no setters, so a changed capability needs a new badge.
 */
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

// A small coloured label naming one capability of a model.
class CapabilityBadge : public QWidget
{
    Q_OBJECT
public:
    CapabilityBadge(const QString& text, const QColor& color, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    QColor color() const { return m_color; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QColor m_color;
};
