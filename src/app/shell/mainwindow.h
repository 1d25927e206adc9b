#pragma once

#include <optional>
#include <QFileDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QString>

class APIRequest;
class ContentView;
class Model;
class OllamaService;
class QAction;
class QMenu;
class QNetworkAccessManager;

// The one main window, "Quenda", showing ContentView. Its menu bar is laid out as on
// GNOME and KDE: "Archivo" (open résumés, import a folder, quit), "Editar" (delete, preferences), "Ver"
// (refresh) and "Ayuda" (About), each menu and item with an Alt mnemonic.
//
// The window makes what its view works with: when the view is first shown, the
// language-model client; once the view has been shown and the records service's
// address is known, the records client and the application model, which starts
// loading the stored résumés at once. Each client has a network manager of its own.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    // Where the records service is, and later where it has moved to. An empty address
    // means there is none: every records call then fails at once, and the view says
    // that the service is not available. `token` goes with every request to it.
    void setRecordsServiceURL(const QString& url, const QByteArray& token = {});

    ContentView* contentView() const { return m_contentView; }
    Model* model() const { return m_model; }
    APIRequest* api() const { return m_api; }
    OllamaService* ollamaService() const { return m_ollama; }
    QMenu* fileMenu() const { return m_fileMenu; }
    QMenu* editMenu() const { return m_editMenu; }
    QMenu* viewMenu() const { return m_viewMenu; }
    QMenu* helpMenu() const { return m_helpMenu; }
    QAction* openAction() const { return m_openAction; }
    QAction* importFolderAction() const { return m_importFolderAction; }
    QAction* aboutAction() const { return m_aboutAction; }
    QAction* settingsAction() const { return m_settingsAction; }
    QAction* quitAction() const { return m_quitAction; }

    // Asks for PDF résumés with the file dialog, without waiting for it; one file chosen
    // goes to the intake as if it had been dropped on the window, several to the queue.
    void openResume();
    // The file dialog while it is open.
    QFileDialog* openDialog() const { return m_openDialog; }
    // Asks for a folder and queues every PDF directly in it, in file-name order.
    void importFolder();
    QFileDialog* folderDialog() const { return m_folderDialog; }
    // Quit, after asking while a queue of résumés runs.
    void requestQuit();
    QMessageBox* quitQuestion() const { return m_quitQuestion; }

    // The platform's Preferences shortcut, or Ctrl+, where it has none.
    static QList<QKeySequence> preferencesShortcuts();

    // The size of a first run: room for a search with six result rows, within 80 % of
    // the available screen and never below the window's minimum.
    QSize firstRunSize(const QSize& available) const;
    static constexpr int firstRunResultRows = 6;
    // Size, place and splitter into the settings, for the next run; closing the window
    // and quitting both do it.
    void saveWindowState() const;
    // The filter of the open dialog.
    static inline const QString pdfNameFilter = QStringLiteral("Documentos PDF (*.pdf)");

Q_SIGNALS:
    void aboutRequested();
    void settingsRequested();
    // The settings on the tab of the model choice.
    void modelSettingsRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void askToQuit();
    void makeModelIfReady();
    void restoreWindowState();
    // Small enough for any screen, large enough for the detail pane's whole tab control.
    void fitMinimumSize();

    ContentView* m_contentView;
    bool m_viewShown = false;
    std::optional<QString> m_recordsServiceURL;
    QByteArray m_recordsServiceToken;
    QNetworkAccessManager* m_recordsNetwork = nullptr;
    QNetworkAccessManager* m_ollamaNetwork = nullptr;
    // The embedding requests of the search panes' semantic searches, each made by an
    // OllamaService of its own.
    QNetworkAccessManager* m_searchNetwork;
    APIRequest* m_api = nullptr;
    Model* m_model = nullptr;
    OllamaService* m_ollama = nullptr;
    QMenu* m_fileMenu;
    QMenu* m_editMenu;
    QMenu* m_viewMenu;
    QMenu* m_helpMenu;
    QAction* m_openAction;
    QAction* m_importFolderAction;
    QAction* m_aboutAction;
    QAction* m_settingsAction;
    QAction* m_quitAction;
    QPointer<QFileDialog> m_openDialog;
    QPointer<QFileDialog> m_folderDialog;
    QPointer<QMessageBox> m_quitQuestion;
};
