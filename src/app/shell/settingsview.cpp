#include "settingsview.h"

#include "widgets/symbols.h"

#include <QLayoutItem>
#include <QVBoxLayout>

SettingsView::SettingsView(QWidget* parent)
    : QTabWidget(parent)
    , m_general(new QWidget(this))
    , m_model(new QWidget(this))
{
    for (QWidget* tab : {m_general, m_model}) {
        auto* layout = new QVBoxLayout(tab);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    addTab(m_general, symbols::image(u"gear"), QStringLiteral("General"));
    addTab(m_model, symbols::image(u"server.rack"), QStringLiteral("Model"));
    setCurrentIndex(general);
    setFixedSize(fixedSize);
}

void SettingsView::setGeneralPane(QWidget* pane)
{
    setPane(m_general, pane);
}

void SettingsView::setModelPane(QWidget* pane)
{
    setPane(m_model, pane);
}

void SettingsView::setPane(QWidget* tab, QWidget* pane)
{
    QLayout* layout = tab->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* old = item->widget())
            old->deleteLater();
        delete item;
    }
    if (pane)
        layout->addWidget(pane);
}
