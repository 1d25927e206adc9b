#pragma once

#include "aboutdialog.h"
#include "settingsview.h"
#include "settingswindow.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class MainWindow;
class RecordsServiceLocator;

// The application's entry type: the single main window "Quenda" with ContentView and
// its menus (About under "Ayuda"), and the settings window. The About
// dialog and the settings window are made the first time they are opened.
class QuendaApp : public QObject
{
    Q_OBJECT
public:
    // What the command line asks for.
    struct CommandLine
    {
        enum class Action
        {
            run,
            exit
        };
        Action action = Action::run;
        int exitCode = 0;
        QString output; // for standard output
        QString error;  // for standard error
        QStringList files;
    };

    // The program: parses the command line, then runs the window until the user quits.
    static int main(int argc, char** argv);
    // Unknown options and missing values give exit code 2 with a message; --help and
    // --version print and exit with 0. Qt's own options (-platform, -style...) pass.
    static CommandLine parseCommandLine(const QStringList& arguments);
    static QString helpText();
    static void setApplicationNames();

    explicit QuendaApp(QObject* parent = nullptr);
    ~QuendaApp() override;

    // Finds the records service (the local one unless configured), shows the main
    // window and takes in `files`: one as if dropped, several as a queue.
    void start(const QStringList& files = {});

    MainWindow* mainWindow() const { return m_mainWindow; }
    RecordsServiceLocator* recordsService() const { return m_locator; }
    AboutDialog* aboutDialog() const { return m_about; }
    SettingsWindow* settingsWindow() const { return m_settingsWindow; }
    SettingsView* settingsView() const { return m_settingsWindow ? m_settingsWindow->view() : nullptr; }

    // Another launch asked for the window: brings it forward and takes in `files`, the
    // résumés it was given, as start() does.
    void activate(const QStringList& files);
    void showAbout();
    // The settings window, on "General" unless it is open already.
    void showSettings();
    // The settings window on "Model", where the two models are chosen.
    void showModelSettings();

private:
    MainWindow* m_mainWindow;
    RecordsServiceLocator* m_locator = nullptr;
    QPointer<AboutDialog> m_about;
    SettingsWindow* settingsWindowMade();

    QPointer<SettingsWindow> m_settingsWindow;
};
