#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

class QLabel;
class SymbolView;

// A row of a symbol and a text, as used for the status, error and confirmation rows.
// An invalid text colour leaves the text in the palette's.
class SymbolLabel : public QWidget
{
    Q_OBJECT
public:
    SymbolLabel(const QString& symbol, const QColor& symbolColor, const QString& text, const QFont& font,
                const QColor& textColor, QWidget* parent = nullptr);

    void setSymbol(const QString& name, const QColor& color);
    void setText(const QString& text);
    QString text() const;

    // The text in the secondary colour of the palette it stands on, following theme
    // changes, instead of the fixed colour it was made with.
    void useSecondaryText(QPalette::ColorRole background = QPalette::Base);

    SymbolView* symbol() const { return m_symbol; }
    QLabel* label() const { return m_label; }

private:
    SymbolView* m_symbol;
    QLabel* m_label;
};
