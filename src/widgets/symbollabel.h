#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

class QLabel;
class SymbolView;

// A row of a symbol and a text, as used for the status, error and confirmation rows.
class SymbolLabel : public QWidget
{
    Q_OBJECT
public:
    SymbolLabel(const QString& symbol, const QColor& symbolColor, const QString& text, const QFont& font,
                const QColor& textColor, QWidget* parent = nullptr);

    void setSymbol(const QString& name, const QColor& color);
    void setText(const QString& text);
    QString text() const;

    SymbolView* symbol() const { return m_symbol; }
    QLabel* label() const { return m_label; }

private:
    SymbolView* m_symbol;
    QLabel* m_label;
};
