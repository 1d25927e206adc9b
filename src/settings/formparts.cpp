#include "formparts.h"

#include "widgets/textstyles.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace formparts {

QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* out = new QLabel(text, parent);
    out->setFont(font);
    QPalette palette = out->palette();
    palette.setColor(QPalette::WindowText, color);
    out->setPalette(palette);
    return out;
}

QLabel* headline(const QString& text, QWidget* parent)
{
    auto* out = new QLabel(text, parent);
    out->setFont(textstyles::headline());
    return out;
}

QLabel* hint(const QString& text, QWidget* parent)
{
    QLabel* out = label(text, textstyles::subheadline(), textstyles::formSecondaryText(), parent);
    out->setWordWrap(true);
    return out;
}

void makeProminent(QPushButton* button)
{
    button->setAutoDefault(false);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { background-color: #007aff; color: white; border: none; border-radius: 5px;"
        " padding: 4px 14px; }"
        "QPushButton:pressed { background-color: #0062cc; }"
        "QPushButton:focus { border: 1px solid #80bdff; }"
        "QPushButton:disabled { background-color: #e3e3e6; color: #a3a3a8; }"));
}

QScrollArea* formPage(QWidget* pane, QVBoxLayout** sections)
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("formPage"));
    auto* column = new QVBoxLayout(page);
    // Tight enough that both panes fit the window's 500 points with a large font.
    column->setContentsMargins(14, 10, 14, 10);
    column->setSpacing(10);

    auto* scroll = new QScrollArea(pane);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(page);
    // The page shows the window colour behind the white sections.
    scroll->viewport()->setAutoFillBackground(false);
    page->setAutoFillBackground(false);

    auto* paneLayout = new QVBoxLayout(pane);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    paneLayout->addWidget(scroll);

    *sections = column;
    return scroll;
}

} // namespace formparts
