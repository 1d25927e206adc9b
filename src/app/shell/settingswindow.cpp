/*
 * Wraps a SettingsView in a window of its own and fills both tabs with their panes. Both ways of
 * opening it choose a tab first and then share `bringForward`; closing only hides it, so its panes
 * live on.
 */
#include "settingswindow.h"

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
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(title());
    m_view->setGeneralPane(new OllamaSettingsView);
    // The model pane's client is its own, with a network manager of its own.
    m_view->setModelPane(new ModelSettingsView);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    QList<QKeySequence> keys{QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)};
    // The platform's own Close keys may include Ctrl+W, and a key is added only if it is not
    // listed yet.
    for (const QKeySequence& key : QKeySequence::keyBindings(QKeySequence::Close)) {
        if (!keys.contains(key))
            keys << key;
    }
    m_close->setShortcuts(keys);
    m_close->setShortcutContext(Qt::WindowShortcut);
    connect(m_close, &QAction::triggered, this, &QWidget::close);
    // A shortcut works only once its action belongs to a widget.
    addAction(m_close);
}

void SettingsWindow::showTab(SettingsView::Tab tab)
{
    m_view->setCurrentIndex(tab);
    bringForward();
}

void SettingsWindow::showOrRaise()
{
    // A closed window still remembers its last tab, so it is reset here before being shown again.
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
