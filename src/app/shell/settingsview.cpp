/*
 * Builds a tab widget of two empty tabs with margin-free layouts, into which the pane setters put
 * their widgets through one shared helper that clears the tab first.
 */
#include "settingsview.h"

#include "widgets/symbols.h"
#include "widgets/tabstrip.h"

#include <QLayoutItem>
#include <QVBoxLayout>

SettingsView::SettingsView(QWidget* parent)
    : QTabWidget(parent)
    , m_general(new QWidget(this))
    , m_model(new QWidget(this))
{
    // A tab strip, so screen readers hear which pane is shown.
    setTabBar(new TabStrip(this));
    setAccessibleName(QStringLiteral("Quenda Settings"));
    setAccessibleDescription(QStringLiteral("The Ollama server and the models Quenda uses"));
    for (QWidget* tab : {m_general, m_model}) {
        auto* layout = new QVBoxLayout(tab);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    // The tabs are added in the order of the Tab enum, whose values serve as tab indexes. The tab
    // bar has to be in place before the first of them.
    addTab(m_general, symbols::image(u"gear"), QStringLiteral("General"));
    addTab(m_model, symbols::image(u"server.rack"), QStringLiteral("Model"));
    setTabToolTip(general, QStringLiteral("The address of the Ollama server"));
    setTabToolTip(model, QStringLiteral("The embedding model and the language model"));
    tabBar()->setAccessibleName(QStringLiteral("Settings sections"));
    setCurrentIndex(general);
    setMinimumSize(fixedSize);
    resize(fixedSize);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SettingsView::sizeHint() const
{
    // The larger value in each direction: a minimum hint of 640 by 480 gives 640 by 500.
    return fixedSize.expandedTo(minimumSizeHint());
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
    // takeAt hands over the item but not its widget, so both are disposed of here. A null pane
    // leaves the tab empty.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* old = item->widget())
            old->deleteLater();
        delete item;
    }
    if (pane)
        layout->addWidget(pane);
}
