/*
 * Builds the menus around the content view and creates the network clients in stages. The first
 * showing of the view and the arrival of a records address can come in either order; each ends in
 * makeModelIfReady(), which acts once both have happened. The file dialogs are opened without
 * blocking, and the PDF paths they yield go to the view's takeInPdfFiles(). Both ways out, the
 * quit action and the close event, first look at whether the résumé queue is running. Size and
 * splitter position are restored during construction and saved when a close is accepted.
 */
#include "mainwindow.h"

#include "app/model.h"
#include "candidates/candidatedetailuiview.h"
#include "candidates/contentview.h"
#include "common/onthreadpool.h"
#include "intake/pdffolder.h"
#include "intake/resumequeue.h"
#include "intake/validationsheetview.h"
#include "llm_client/ollamaservice.h"
#include "records_client/apirequest.h"
#include "search/searchpane.h"
#include "search/searchuiview.h"
#include "settings/store/appsettings.h"
#include "widgets/alertbox.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStandardPaths>
#include <QTimer>

// The view and the search network manager are made in the initializer list because the body
// already uses the view's queue, actions and splitter, and the search pane factory hands the
// manager on.
MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
    , m_contentView(new ContentView(this))
    , m_searchNetwork(new QNetworkAccessManager(this))
{
    setWindowTitle(QStringLiteral("Quenda"));
    setObjectName(QStringLiteral("main"));
    setCentralWidget(m_contentView);

    m_fileMenu = menuBar()->addMenu(QStringLiteral("&Archivo"));
    m_openAction = m_fileMenu->addAction(QStringLiteral("&Abrir currículums..."));
    m_openAction->setShortcuts(QKeySequence::Open);
    connect(m_openAction, &QAction::triggered, this, &MainWindow::openResume);
    m_importFolderAction = m_fileMenu->addAction(QStringLiteral("&Importar carpeta..."));
    connect(m_importFolderAction, &QAction::triggered, this, &MainWindow::importFolder);
    m_fileMenu->addSeparator();
    m_quitAction = m_fileMenu->addAction(QStringLiteral("&Salir"));
    m_quitAction->setMenuRole(QAction::QuitRole);
    // Ctrl+Q on every desktop, whatever the platform theme binds Quit to.
    m_quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Queued, so requestQuit() runs from the event loop after the menu or key handling that
    // triggered the action has returned.
    connect(m_quitAction, &QAction::triggered, this, &MainWindow::requestQuit, Qt::QueuedConnection);
    // A queue's sheets block the window, and its keys with it: Ctrl+Q still reaches the
    // question from the sheet.
    connect(m_contentView->resumeQueue(), &ResumeQueue::sheetShown, this,
            [this](ValidationSheetView* sheet) { sheet->addAction(m_quitAction); });

    m_editMenu = menuBar()->addMenu(QStringLiteral("&Editar"));
    m_editMenu->addAction(m_contentView->deleteAction());
    m_editMenu->addSeparator();
    m_settingsAction = m_editMenu->addAction(QStringLiteral("&Preferencias..."));
    m_settingsAction->setMenuRole(QAction::PreferencesRole);
    m_settingsAction->setShortcuts(preferencesShortcuts());
    connect(m_settingsAction, &QAction::triggered, this, &MainWindow::settingsRequested);

    m_viewMenu = menuBar()->addMenu(QStringLiteral("&Ver"));
    m_viewMenu->addAction(m_contentView->refreshAction());

    // Panes made here share m_searchNetwork; the lambda holds only `this` and reads the member
    // when a pane is asked for.
    m_contentView->setSearchPaneFactory(
        [this](Model* model, QWidget* parent) { return makeSearchPane(model, m_searchNetwork, parent); });

    m_helpMenu = menuBar()->addMenu(QStringLiteral("Ay&uda"));
    m_aboutAction = m_helpMenu->addAction(QStringLiteral("&Acerca de Quenda..."));
    m_aboutAction->setMenuRole(QAction::AboutRole);
    connect(m_aboutAction, &QAction::triggered, this, &MainWindow::aboutRequested);

    connect(m_contentView, &ContentView::modelSettingsRequested, this, &MainWindow::modelSettingsRequested);

    // The order matters: the minimum is measured from the finished menu bar, and a first-run size
    // is then expanded to that minimum.
    fitMinimumSize();
    restoreWindowState();

    // The language-model client is handed over before the model can be. If the records address is
    // already known, the model is made here; otherwise the first setRecordsServiceURL() call makes
    // it.
    connect(m_contentView, &ContentView::firstShown, this, [this] {
        m_viewShown = true;
        m_ollamaNetwork = new QNetworkAccessManager(this);
        m_ollama = new OllamaService(m_ollamaNetwork, this);
        m_contentView->setOllamaService(m_ollama);
        makeModelIfReady();
    });
}

void MainWindow::setRecordsServiceURL(const QString& url, const QByteArray& token)
{
    // Kept even when no client exists yet, for makeModelIfReady() to read later. An empty string
    // also counts as a known address, because the optional then holds a value.
    m_recordsServiceURL = url;
    m_recordsServiceToken = token;
    m_contentView->setRecordsServiceAvailable(!url.isEmpty());
    if (!m_api) {
        makeModelIfReady();
        return;
    }
    // The token goes in first, so the client does not hold the new address together with the old
    // token.
    m_api->setAccessToken(token);
    m_api->setRecordsServiceURL(url);
    // A list that could not be had from no address (or the old one) is asked for at
    // the new one; a list already loaded is not loaded again.
    if (!url.isEmpty() && m_model->loadState() == Model::LoadState::failed)
        m_model->reload();
}

void MainWindow::makeModelIfReady()
{
    // An existing model ends this at once, so the clients are made a single time. The last test
    // asks whether an address was ever set, not whether it is non-empty: after
    // setRecordsServiceURL("") the model is still made.
    if (m_model || !m_viewShown || !m_recordsServiceURL)
        return;
    m_recordsNetwork = new QNetworkAccessManager(this);
    m_api = new APIRequest(m_recordsNetwork, *m_recordsServiceURL, this);
    // The token must be in place before the model is constructed, since the model begins loading
    // through this client straight away.
    m_api->setAccessToken(m_recordsServiceToken);
    m_model = new Model(m_api, this);
    m_contentView->setModel(m_model);
}

void MainWindow::fitMinimumSize()
{
    // Measured on a pane of no one in particular: it is never shown and fetches nothing.
    const CandidateDetailUIView probe(DBRecordRepresentation::create({}));
    const QSize detail = probe.minimumSizeHint();
    const int width =
        ContentView::sidebarMinimumWidth + m_contentView->splitter()->handleWidth() + detail.width();
    const int height = menuBar()->sizeHint().height() + detail.height();
    // In each direction the larger of the measured size and the layout's own hint wins, so neither
    // the detail pane nor the rest of the window is squeezed.
    setMinimumSize(qMax(width, minimumSizeHint().width()), qMax(height, minimumSizeHint().height()));
}

QSize MainWindow::firstRunSize(const QSize& available) const
{
    const int wanted = menuBar()->sizeHint().height() + SearchUIView::heightShowingRows(firstRunResultRows);
    // Integer arithmetic: an available 1280x1024 gives room for 1024x819, so the width is 1024;
    // 1920x1080 gives 1536x864, and the width stops at 1200. The minimum is applied last and wins
    // even where it exceeds this room.
    const QSize room(available.width() * 8 / 10, available.height() * 8 / 10);
    return QSize(std::min(1200, room.width()), std::min(wanted, room.height())).expandedTo(minimumSize());
}

void MainWindow::restoreWindowState()
{
    const AppSettings& settings = AppSettings::shared();
    // The first-run size serves both when nothing is stored and when restoreGeometry() rejects
    // what is stored. Without a primary screen, 1280x1024 is assumed.
    if (settings.mainWindowGeometry().isEmpty() || !restoreGeometry(settings.mainWindowGeometry())) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        resize(firstRunSize(screen ? screen->availableSize() : QSize(1280, 1024)));
    }
    // Independent of the geometry: a stored splitter position is applied even if the window size
    // fell back to the first-run one.
    if (!settings.mainWindowSplitter().isEmpty())
        m_contentView->splitter()->restoreState(settings.mainWindowSplitter());
}

void MainWindow::saveWindowState() const
{
    AppSettings::shared().setMainWindowGeometry(saveGeometry());
    AppSettings::shared().setMainWindowSplitter(m_contentView->splitter()->saveState());
}

void MainWindow::openResume()
{
    if (m_openDialog) {
        m_openDialog->raise();
        m_openDialog->activateWindow();
        return;
    }
    auto* dialog = new QFileDialog(this, QStringLiteral("Abrir currículums"));
    // Closing deletes the dialog, which clears the QPointer m_openDialog; that is how the check at
    // the top knows whether to raise an open dialog or make a new one.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(pdfNameFilter);
    // Where the last résumé came from: a recruiter takes in several from one folder.
    const QString last = AppSettings::shared().lastResumeFolder();
    dialog->setDirectory(!last.isEmpty() && QDir(last).exists()
                             ? last
                             : QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    // Emitted only when the dialog is accepted, so cancelling leaves the remembered folder alone
    // and takes nothing in. The folder is read from the first path.
    connect(dialog, &QFileDialog::filesSelected, this, [this](const QStringList& paths) {
        if (!paths.isEmpty())
            AppSettings::shared().setLastResumeFolder(QFileInfo(paths.constFirst()).absolutePath());
        m_contentView->takeInPdfFiles(paths);
    });
    m_openDialog = dialog;
    // Window-modal and not waited for: the window goes on drawing behind it.
    dialog->open();
}

void MainWindow::importFolder()
{
    if (m_folderDialog) {
        m_folderDialog->raise();
        m_folderDialog->activateWindow();
        return;
    }
    auto* dialog = new QFileDialog(this, QStringLiteral("Importar carpeta"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    // The dialog may be gone before the listing ends, so the lambdas capture the folder by value
    // and not the dialog. The worker part touches no member of the window; the part receiving the
    // paths uses widgets and therefore has to run on the GUI thread.
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& folder) {
        // A folder on a network mount can take a while to list.
        onThreadPool(
            this, [folder] { return pdfFilesInFolder(folder); },
            [this, folder](const QStringList& paths) {
                if (!paths.isEmpty()) {
                    m_contentView->takeInPdfFiles(paths);
                    return;
                }
                QMessageBox* box = makeAlert(
                    this, QMessageBox::Information, QStringLiteral("No hay currículums en la carpeta"),
                    QStringLiteral("La carpeta ") + folder + QStringLiteral(" no contiene archivos PDF."));
                box->setObjectName(QStringLiteral("emptyFolder"));
                box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
                box->open();
            });
    });
    m_folderDialog = dialog;
    dialog->open();
}

void MainWindow::requestQuit()
{
    // With a queue running, the decision passes to askToQuit() and this call ends nothing by
    // itself.
    if (m_contentView->resumeQueue()->isRunning()) {
        askToQuit();
        return;
    }
    QApplication::quit();
}

void MainWindow::askToQuit()
{
    // A second Ctrl+Q or close while the question is open raises that question instead of stacking
    // another.
    if (m_quitQuestion) {
        m_quitQuestion->raise();
        return;
    }
    const ResumeQueue* queue = m_contentView->resumeQueue();
    // Over the queue's sheet when one is open: the window itself is blocked by it.
    QWidget* over = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : this;
    // The first arg() fills %1 with the position and the second fills %2 with the count, so
    // position 2 of 5 reads "(2 de 5)".
    QMessageBox* box =
        makeAlert(over, QMessageBox::Question, QStringLiteral("¿Salir de Quenda?"),
                  QStringLiteral(
                      "Se están importando currículums (%1 de %2). Si sale ahora, los que quedan sin revisar "
                      "no se guardan; los ya guardados se conservan.")
                      .arg(queue->position())
                      .arg(queue->count()));
    QPushButton* quit = box->addButton(QStringLiteral("Salir"), QMessageBox::DestructiveRole);
    QPushButton* stay = box->addButton(QStringLiteral("Seguir importando"), QMessageBox::RejectRole);
    // Enter and Escape both keep the import going; quitting takes a deliberate choice of the other
    // button.
    box->setDefaultButton(stay);
    box->setEscapeButton(stay);
    m_quitQuestion = box;
    // Runs for whichever button ends the box, hence the comparison. The zero timer postpones the
    // quit until the box has finished closing.
    connect(box, &QMessageBox::finished, this, [box, quit] {
        if (box->clickedButton() == quit)
            QTimer::singleShot(0, qApp, &QApplication::quit);
    });
    box->open();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Only the user's own close asks; a quit the program was told (the Quit command
    // once answered, a termination signal, the session ending) goes through.
    if (event->spontaneous() && m_contentView->resumeQueue()->isRunning()) {
        // Ignoring the event keeps the window open while the question is pending. If the answer is
        // to quit, a close that follows from the program is not spontaneous and passes this test,
        // although the queue is still running.
        event->ignore();
        askToQuit();
        return;
    }
    saveWindowState();
    QMainWindow::closeEvent(event);
}

QList<QKeySequence> MainWindow::preferencesShortcuts()
{
    // The platform may bind several sequences, and all are kept; the fallback is added only to an
    // empty list.
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Preferences);
    if (keys.isEmpty())
        keys << QKeySequence(Qt::CTRL | Qt::Key_Comma);
    return keys;
}
