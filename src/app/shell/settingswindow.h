#pragma once

#include "settingsview.h"

#include <QString>
#include <QWidget>

class QAction;

// The settings window: SettingsView at its fixed size, with the server pane on
// "General" and the model pane on "Model". Titled "Quenda Settings" in English like
// its panes, and closed with Esc or Ctrl+W as preferences windows are on GNOME and KDE.
// Closing it does not end the program.
class SettingsWindow : public QWidget
{
    Q_OBJECT
public:
    static QString title();

    explicit SettingsWindow(QWidget* parent = nullptr);

    SettingsView* view() const { return m_view; }
    QAction* closeAction() const { return m_close; }

    // Opens the window on `tab`, or brings it forward on it.
    void showTab(SettingsView::Tab tab);
    // Opens the window on its first tab; one already open keeps the tab it shows.
    void showOrRaise();

private:
    void bringForward();

    SettingsView* m_view;
    QAction* m_close;
};
