#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;
class SymbolLabel;

// Small pieces the two settings panes share.
namespace formparts {

QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);
// A title in headline type.
QLabel* headline(const QString& text, QWidget* parent = nullptr);
// A text in the secondary colour of the form, following the palette.
QLabel* secondaryLabel(const QString& text, const QFont& font, QWidget* parent = nullptr);
// A hint in caption type and the secondary colour.
QLabel* hint(const QString& text, QWidget* parent = nullptr);
// A status row's symbol named for screen readers after what it shows.
void nameSymbol(SymbolLabel* row);

// The prominent style: the accent colour under the highlighted-text colour, made
// dark or light enough to read; the plain button colours while disabled. It follows
// the palette.
void makeProminent(QPushButton* button);

// The page that holds a pane's sections; `sections` receives them. Name the pane for
// screen readers first: the page takes its name. The page asks for the height its
// sections need, so a window around it grows rather than scrolls.
QScrollArea* formPage(QWidget* pane, QVBoxLayout** sections);

} // namespace formparts
