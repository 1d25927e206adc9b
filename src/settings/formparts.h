#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;

// Small pieces the two settings panes share.
namespace formparts {

QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);
// A title in headline type.
QLabel* headline(const QString& text, QWidget* parent = nullptr);
// A hint in caption type and the secondary colour.
QLabel* hint(const QString& text, QWidget* parent = nullptr);

// The prominent style: the accent colour with white text; grey while disabled.
void makeProminent(QPushButton* button);

// The scrolling page that holds a pane's sections; `sections` receives them.
QScrollArea* formPage(QWidget* pane, QVBoxLayout** sections);

} // namespace formparts
