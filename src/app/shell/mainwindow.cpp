#include "mainwindow.h"

#include "app/model.h"
#include "candidates/contentview.h"
#include "llm_client/ollamaservice.h"
#include "records_client/apirequest.h"
#include "search/searchpane.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QNetworkAccessManager>

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
    , m_contentView(new ContentView(this))
    , m_searchNetwork(new QNetworkAccessManager(this))
{
    setWindowTitle(QStringLiteral("Quenda"));
    setObjectName(QStringLiteral("main"));
    setCentralWidget(m_contentView);

    m_applicationMenu = menuBar()->addMenu(QStringLiteral("Quenda"));
    m_aboutAction = m_applicationMenu->addAction(QStringLiteral("Acerca de Quenda..."));
    m_aboutAction->setMenuRole(QAction::AboutRole);
    connect(m_aboutAction, &QAction::triggered, this, &MainWindow::aboutRequested);
    m_applicationMenu->addSeparator();
    m_settingsAction = m_applicationMenu->addAction(QStringLiteral("Preferencias..."));
    m_settingsAction->setMenuRole(QAction::PreferencesRole);
    m_settingsAction->setShortcuts(preferencesShortcuts());
    connect(m_settingsAction, &QAction::triggered, this, &MainWindow::settingsRequested);
    m_applicationMenu->addSeparator();
    m_quitAction = m_applicationMenu->addAction(QStringLiteral("Salir de Quenda"));
    m_quitAction->setMenuRole(QAction::QuitRole);
    m_quitAction->setShortcuts(QKeySequence::Quit);
    connect(m_quitAction, &QAction::triggered, qApp, &QApplication::quit, Qt::QueuedConnection);

    m_editMenu = menuBar()->addMenu(QStringLiteral("Edición"));
    m_editMenu->addAction(m_contentView->deleteAction());
    m_viewMenu = menuBar()->addMenu(QStringLiteral("Visualización"));
    m_viewMenu->addAction(m_contentView->refreshAction());

    m_contentView->setSearchPaneFactory(
        [this](Model* model, QWidget* parent) { return makeSearchPane(model, m_searchNetwork, parent); });

    connect(m_contentView, &ContentView::firstShown, this, [this] {
        m_viewShown = true;
        m_ollamaNetwork = new QNetworkAccessManager(this);
        m_ollama = new OllamaService(m_ollamaNetwork, this);
        m_contentView->setOllamaService(m_ollama);
        makeModelIfReady();
    });
}

void MainWindow::setRecordsServiceURL(const QString& url)
{
    m_recordsServiceURL = url;
    m_contentView->setRecordsServiceAvailable(!url.isEmpty());
    if (m_api)
        m_api->setRecordsServiceURL(url);
    else
        makeModelIfReady();
}

void MainWindow::makeModelIfReady()
{
    if (m_model || !m_viewShown || !m_recordsServiceURL)
        return;
    m_recordsNetwork = new QNetworkAccessManager(this);
    m_api = new APIRequest(m_recordsNetwork, *m_recordsServiceURL, this);
    m_model = new Model(m_api, this);
    m_contentView->setModel(m_model);
}

QList<QKeySequence> MainWindow::preferencesShortcuts()
{
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Preferences);
    if (keys.isEmpty())
        keys << QKeySequence(Qt::CTRL | Qt::Key_Comma);
    return keys;
}
