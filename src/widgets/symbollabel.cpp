/*
 * Lays out a symbol and a word-wrapping label side by side, the symbol sized from the label's font
 * when the row is made. Later calls go straight to the two child widgets, which the row owns as
 * their parent.
 */
#include "symbollabel.h"

#include "symbolview.h"
#include "themecolours.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>

SymbolLabel::SymbolLabel(const QString& symbol, const QColor& symbolColor, const QString& text,
                         const QFont& font, const QColor& textColor, QWidget* parent)
    : QWidget(parent)
{
    // The symbol a little taller than the letters, as symbols sit beside text.
    const int side = qRound(QFontMetrics(font).height() * 1.1);
    // A font height of 20 gives a side of 22.
    m_symbol = new SymbolView(symbol, symbolColor, side, this);
    m_label = new QLabel(text, this);
    m_label->setFont(font);
    m_label->setWordWrap(true);
    if (textColor.isValid()) {
        QPalette palette = m_label->palette();
        palette.setColor(QPalette::WindowText, textColor);
        m_label->setPalette(palette);
    }

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // Aligned to the top so the symbol stays beside the first line when the text wraps.
    layout->addWidget(m_symbol, 0, Qt::AlignTop);
    layout->addWidget(m_label, 1);
}

void SymbolLabel::setSymbol(const QString& name, const QColor& color)
{
    m_symbol->setSymbol(name, color);
}

void SymbolLabel::setText(const QString& text)
{
    m_label->setText(text);
}

void SymbolLabel::useSecondaryText(QPalette::ColorRole background)
{
    // A default palette drops the colour set in the constructor, so the label inherits again
    // before the secondary colour is applied.
    m_label->setPalette(QPalette());
    themecolours::useSecondaryText(m_label, background);
}

QString SymbolLabel::text() const
{
    return m_label->text();
}
