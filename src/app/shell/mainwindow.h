#pragma once

#include <QMainWindow>

class ContentView;
class QAction;
class QMenu;

// The one main window, "Quenda", showing ContentView. Its menu bar starts with the
// application menu ("Quenda": About, settings, quit), then Edit (delete) and View
// (refresh), which act on the candidate list.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    ContentView* contentView() const { return m_contentView; }
    QMenu* applicationMenu() const { return m_applicationMenu; }
    QMenu* editMenu() const { return m_editMenu; }
    QMenu* viewMenu() const { return m_viewMenu; }
    QAction* aboutAction() const { return m_aboutAction; }
    QAction* settingsAction() const { return m_settingsAction; }
    QAction* quitAction() const { return m_quitAction; }

    // The platform's Preferences shortcut, or Ctrl+, where it has none.
    static QList<QKeySequence> preferencesShortcuts();

Q_SIGNALS:
    void aboutRequested();
    void settingsRequested();

private:
    ContentView* m_contentView;
    QMenu* m_applicationMenu;
    QMenu* m_editMenu;
    QMenu* m_viewMenu;
    QAction* m_aboutAction;
    QAction* m_settingsAction;
    QAction* m_quitAction;
};
