#include "mainwindow.h"

#include "app/model.h"
#include "candidates/candidatedetailuiview.h"
#include "candidates/contentview.h"
#include "llm_client/ollamaservice.h"
#include "records_client/apirequest.h"
#include "search/searchpane.h"
#include "search/searchuiview.h"
#include "settings/store/appsettings.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QNetworkAccessManager>
#include <QScreen>
#include <QSplitter>
#include <QStandardPaths>

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
    , m_contentView(new ContentView(this))
    , m_searchNetwork(new QNetworkAccessManager(this))
{
    setWindowTitle(QStringLiteral("Quenda"));
    setObjectName(QStringLiteral("main"));
    setCentralWidget(m_contentView);

    m_fileMenu = menuBar()->addMenu(QStringLiteral("&Archivo"));
    m_openAction = m_fileMenu->addAction(QStringLiteral("&Abrir currículum..."));
    m_openAction->setShortcuts(QKeySequence::Open);
    connect(m_openAction, &QAction::triggered, this, &MainWindow::openResume);
    m_fileMenu->addSeparator();
    m_quitAction = m_fileMenu->addAction(QStringLiteral("&Salir"));
    m_quitAction->setMenuRole(QAction::QuitRole);
    // Ctrl+Q on every desktop, whatever the platform theme binds Quit to.
    m_quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(m_quitAction, &QAction::triggered, qApp, &QApplication::quit, Qt::QueuedConnection);

    m_editMenu = menuBar()->addMenu(QStringLiteral("&Editar"));
    m_editMenu->addAction(m_contentView->deleteAction());
    m_editMenu->addSeparator();
    m_settingsAction = m_editMenu->addAction(QStringLiteral("&Preferencias..."));
    m_settingsAction->setMenuRole(QAction::PreferencesRole);
    m_settingsAction->setShortcuts(preferencesShortcuts());
    connect(m_settingsAction, &QAction::triggered, this, &MainWindow::settingsRequested);

    m_viewMenu = menuBar()->addMenu(QStringLiteral("&Ver"));
    m_viewMenu->addAction(m_contentView->refreshAction());

    m_contentView->setSearchPaneFactory(
        [this](Model* model, QWidget* parent) { return makeSearchPane(model, m_searchNetwork, parent); });

    m_helpMenu = menuBar()->addMenu(QStringLiteral("Ay&uda"));
    m_aboutAction = m_helpMenu->addAction(QStringLiteral("&Acerca de Quenda..."));
    m_aboutAction->setMenuRole(QAction::AboutRole);
    connect(m_aboutAction, &QAction::triggered, this, &MainWindow::aboutRequested);

    connect(m_contentView, &ContentView::modelSettingsRequested, this, &MainWindow::modelSettingsRequested);

    fitMinimumSize();
    restoreWindowState();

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
    m_recordsServiceURL = url;
    m_recordsServiceToken = token;
    m_contentView->setRecordsServiceAvailable(!url.isEmpty());
    if (!m_api) {
        makeModelIfReady();
        return;
    }
    m_api->setAccessToken(token);
    m_api->setRecordsServiceURL(url);
    // A list that could not be had from no address (or the old one) is asked for at
    // the new one; a list already loaded is not loaded again.
    if (!url.isEmpty() && m_model->loadState() == Model::LoadState::failed)
        m_model->reload();
}

void MainWindow::makeModelIfReady()
{
    if (m_model || !m_viewShown || !m_recordsServiceURL)
        return;
    m_recordsNetwork = new QNetworkAccessManager(this);
    m_api = new APIRequest(m_recordsNetwork, *m_recordsServiceURL, this);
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
    setMinimumSize(qMax(width, minimumSizeHint().width()), qMax(height, minimumSizeHint().height()));
}

QSize MainWindow::firstRunSize(const QSize& available) const
{
    const int wanted = menuBar()->sizeHint().height() + SearchUIView::heightShowingRows(firstRunResultRows);
    const QSize room(available.width() * 8 / 10, available.height() * 8 / 10);
    return QSize(std::min(1200, room.width()), std::min(wanted, room.height())).expandedTo(minimumSize());
}

void MainWindow::restoreWindowState()
{
    const AppSettings& settings = AppSettings::shared();
    if (settings.mainWindowGeometry().isEmpty() || !restoreGeometry(settings.mainWindowGeometry())) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        resize(firstRunSize(screen ? screen->availableSize() : QSize(1280, 1024)));
    }
    if (!settings.mainWindowSplitter().isEmpty())
        m_contentView->splitter()->restoreState(settings.mainWindowSplitter());
}

void MainWindow::saveWindowState() const
{
    AppSettings::shared().setMainWindowGeometry(saveGeometry());
    AppSettings::shared().setMainWindowSplitter(m_contentView->splitter()->saveState());
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    saveWindowState();
    QMainWindow::closeEvent(event);
}

void MainWindow::openResume()
{
    if (m_openDialog) {
        m_openDialog->raise();
        m_openDialog->activateWindow();
        return;
    }
    auto* dialog = new QFileDialog(this, QStringLiteral("Abrir currículum"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(pdfNameFilter);
    // Where the last résumé came from: a recruiter takes in several from one folder.
    const QString last = AppSettings::shared().lastResumeFolder();
    dialog->setDirectory(!last.isEmpty() && QDir(last).exists()
                             ? last
                             : QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) {
        AppSettings::shared().setLastResumeFolder(QFileInfo(path).absolutePath());
        m_contentView->takeInPdfFile(path);
    });
    m_openDialog = dialog;
    // Window-modal and not waited for: the window goes on drawing behind it.
    dialog->open();
}

QList<QKeySequence> MainWindow::preferencesShortcuts()
{
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Preferences);
    if (keys.isEmpty())
        keys << QKeySequence(Qt::CTRL | Qt::Key_Comma);
    return keys;
}
