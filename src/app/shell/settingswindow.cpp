/*
 * Wraps a SettingsView with its two panes in a top-level window sized by the view, and opens it by
 * choosing the tab first and then showing, raising and activating the window.
 */
#include "settingswindow.h"

#include "llm_client/networkmanagerpool.h"
#include "llm_client/ollamaservice.h"
#include "settings/modelsettingsview.h"
#include "settings/ollamasettingsview.h"

#include <QAction>
#include <QVBoxLayout>

QString SettingsWindow::title()
{
    return QStringLiteral("Quenda Settings");
}

SettingsWindow::SettingsWindow(QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_view(new SettingsView(this))
    , m_close(new QAction(QStringLiteral("Close"), this))
{
    // Qt passes over this window when it looks for one that still keeps the program running.
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(title());
    m_view->setGeneralPane(new OllamaSettingsView);
    // The model pane's client is its own, on network managers of its own: a refresh
    // asks for every model's details at once, more than one manager's six connections.
    auto* networks = new NetworkManagerPool(this);
    auto* models = new ModelSettingsView(networks->forRequest(0));
    models->ollamaService().setDetailNetworks(networks);
    m_view->setModelPane(models);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    // The window follows the layout's size hint, so it cannot be resized by hand but grows with a
    // pane that needs more room.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    QList<QKeySequence> keys{QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)};
    for (const QKeySequence& key : QKeySequence::keyBindings(QKeySequence::Close)) {
        // The platform's list may repeat a key: given Ctrl+W and Ctrl+F4, just Ctrl+F4 is added.
        if (!keys.contains(key))
            keys << key;
    }
    m_close->setShortcuts(keys);
    m_close->setShortcutContext(Qt::WindowShortcut);
    connect(m_close, &QAction::triggered, this, &QWidget::close);
    // The shortcuts work once the action is added to a widget; having the window as its parent is
    // not enough.
    addAction(m_close);
}

void SettingsWindow::showTab(SettingsView::Tab tab)
{
    m_view->setCurrentIndex(tab);
    bringForward();
}

void SettingsWindow::showOrRaise()
{
    if (!isVisible())
        m_view->setCurrentIndex(SettingsView::general);
    bringForward();
}

void SettingsWindow::bringForward()
{
    show();
    raise();
    activateWindow();
}
