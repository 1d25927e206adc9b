#include "quendaapp.h"

#include "aboutdialog.h"
#include "candidates/contentview.h"
#include "common/console.h"
#include "common/terminationsignals.h"
#include "mainwindow.h"
#include "qttranslations.h"
#include "records_client/recordsservicetoken.h"
#include "records_client/recordsserviceurl.h"
#include "recordsservicelocator.h"
#include "settings/store/appsettings.h"
#include "settingswindow.h"
#include "singleinstance.h"
#include "widgets/assets.h"

#include <cstdio>
#include <memory>
#include <QApplication>
#include <QCommandLineParser>
#include <QVBoxLayout>

namespace {

void write(FILE* stream, const QString& text)
{
    // An empty text writes nothing, so `main` can pass both the output and the error without
    // checking which one is set.
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// Options that QApplication takes for itself; they are accepted and left to it.
struct QtOption
{
    // Written without its dash: `-platform` matches the entry `platform`, as single-dash words are
    // parsed as long options.
    const char* name;
    // When true, the parser also consumes the next argument. Without it, the `fusion` of `-style
    // fusion` would be counted as a résumé to open.
    bool takesValue;
};
constexpr QtOption qtOptions[] = {
    {"platform", true},        {"platformpluginpath", true},
    {"platformtheme", true},   {"plugin", true},
    {"qwindowgeometry", true}, {"geometry", true},
    {"qwindowtitle", true},    {"title", true},
    {"qwindowicon", true},     {"icon", true},
    {"display", true},         {"name", true},
    {"style", true},           {"stylesheet", true},
    {"session", true},         {"reverse", false},
    {"widgetcount", false},    {"nograb", false},
    {"dograb", false},         {"sync", false},
};

} // namespace

// QStandardPaths and a default QSettings build their locations from these names, so `main` sets
// them before anything else.
void QuendaApp::setApplicationNames()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Quenda"));
    QCoreApplication::setApplicationName(QStringLiteral("Quenda"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUENDA_VERSION));
}

QString QuendaApp::helpText()
{
    return QStringLiteral("Usage: quenda [options] [resume.pdf...]\n"
                          "Quenda, the résumé manager of the recruiting team.\n"
                          "\n"
                          "Options:\n"
                          "  -h, --help     Show this help and exit.\n"
                          "  -v, --version  Show the version and exit.\n"
                          "\n"
                          "Arguments:\n"
                          "  resume.pdf     A PDF résumé to take in, as if it were dropped on the window\n"
                          "                 (of the Quenda already running, if there is one). Several\n"
                          "                 are checked one after another, as a queue.\n"
                          "\n"
                          "Environment:\n"
                          "  QUENDA_RECORDS_URL  the address of a shared records service (else Quenda\n"
                          "                      starts its own quenda-records for the run).\n");
}

// Neither prints nor exits; the caller acts on the result. A parse error wins over help, and help
// over version: `quenda --help --bogus` gives exit code 2 and no help text. `files` is filled only
// when the program is to run.
QuendaApp::CommandLine QuendaApp::parseCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    // Qt's options are written with one dash and a whole word.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    parser.addOption(help);
    parser.addOption(version);
    for (const QtOption& option : qtOptions) {
        QCommandLineOption qt(QString::fromLatin1(option.name));
        if (option.takesValue)
            qt.setValueName(QStringLiteral("value"));
        qt.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(qt);
    }

    CommandLine result;
    const QString program = QStringLiteral("quenda");
    // `parse` returns false on a bad option, where `process` would print the message and end the
    // program itself.
    if (!parser.parse(arguments)) {
        result.action = CommandLine::Action::exit;
        result.exitCode = 2;
        result.error = program + QStringLiteral(": ") + parser.errorText() + QStringLiteral("\nTry '") +
                       program + QStringLiteral(" --help' for more information.\n");
        return result;
    }
    if (parser.isSet(help)) {
        result.action = CommandLine::Action::exit;
        result.output = helpText();
        return result;
    }
    if (parser.isSet(version)) {
        result.action = CommandLine::Action::exit;
        result.output = program + QLatin1Char(' ') + QStringLiteral(QUENDA_VERSION) + QLatin1Char('\n');
        return result;
    }
    // Every positional argument is kept, but `start` and the hand-over to another launch use just
    // the first.
    result.files = parser.positionalArguments();
    return result;
}

int QuendaApp::main(int argc, char** argv)
{
    setApplicationNames();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // Read before the display is opened, so --help works without one.
    const CommandLine commandLine = parseCommandLine(arguments);
    if (commandLine.action == CommandLine::Action::exit) {
        write(stdout, commandLine.output);
        write(stderr, commandLine.error);
        return commandLine.exitCode;
    }

    QApplication application(argc, argv);
    qttranslations::installSpanish(&application);
    QApplication::setWindowIcon(assets::applicationIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("quenda"));
    // SIGTERM and SIGINT end the event loop like the Quit command, so the local records
    // service is stopped and the settings are flushed.
    TerminationSignals terminationSignals;
    // exit, not quit: quit first asks the windows to close, and a sheet in its progress
    // state (a résumé being read) refuses, so the signal would go unheeded.
    QObject::connect(&terminationSignals, &TerminationSignals::received, &application,
                     [] { QCoreApplication::exit(0); });
    terminationSignals.install();
    // A second launch hands its résumé to the first and ends; only the first makes
    // the window and the records service.
    std::unique_ptr<QuendaApp> quenda;
    SingleInstance instance;
    QObject::connect(&instance, &SingleInstance::handedOver, &application, [] { QCoreApplication::exit(0); });
    QObject::connect(&instance, &SingleInstance::becamePrimary, &application, [&quenda, &commandLine] {
        quenda = std::make_unique<QuendaApp>();
        quenda->start(commandLine.files);
    });
    QObject::connect(&instance, &SingleInstance::activationRequested, &application,
                     [&quenda](const QStringList& files) {
                         if (quenda)
                             quenda->activate(files);
                     });
    instance.start(commandLine.files);
    const int code = application.exec();
    quenda.reset();
    return code;
}

// The main window gets no parent, because a QObject that is not a widget cannot be one; the
// destructor deletes it. It stays hidden until `start` or `activate` shows it.
QuendaApp::QuendaApp(QObject* parent)
    : QObject(parent)
    , m_mainWindow(new MainWindow)
{
    connect(m_mainWindow, &MainWindow::aboutRequested, this, &QuendaApp::showAbout);
    connect(m_mainWindow, &MainWindow::settingsRequested, this, &QuendaApp::showSettings);
    connect(m_mainWindow, &MainWindow::modelSettingsRequested, this, &QuendaApp::showModelSettings);
}

QuendaApp::~QuendaApp()
{
    // Quitting (Ctrl+Q) closes no window: the size and place are kept here as well.
    m_mainWindow->saveWindowState();
    delete m_settingsWindow;
    delete m_mainWindow;
    // The windows are gone: a short wait for the local service harms no one now.
    if (m_locator)
        m_locator->stopAndWait();
}

void QuendaApp::start(const QStringList& files)
{
    if (!m_locator) {
        // The service starts while the window opens; the model waits for both.
        m_locator = new RecordsServiceLocator(configuredRecordsServiceURL(),
                                              RecordsServiceLocator::localOptionsFromSettings(), this);
        m_locator->setConfiguredToken(configuredRecordsServiceToken());
        connect(m_locator, &RecordsServiceLocator::urlChanged, m_mainWindow, [this](const QString& url) {
            m_mainWindow->setRecordsServiceURL(url, m_locator->accessToken());
        });
        m_locator->followSettings(AppSettings::shared());
        // Told at once, waited for only once the windows are gone.
        if (QCoreApplication::instance())
            connect(qApp, &QCoreApplication::aboutToQuit, m_locator, &RecordsServiceLocator::stop);
        m_locator->start();
    }
    m_mainWindow->show();

    if (!files.isEmpty())
        m_mainWindow->contentView()->takeInPdfFiles(files);
}

void QuendaApp::activate(const QStringList& files)
{
    if (files.isEmpty())
        console::line(QStringLiteral("ℹ️ Another launch of Quenda brought this window forward"));
    else if (files.size() == 1)
        console::line(QStringLiteral("ℹ️ Taking in a résumé from another launch: ") + files.first());
    else
        console::line(QStringLiteral("ℹ️ Taking in %1 résumés from another launch").arg(files.size()));
    m_mainWindow->setWindowState(m_mainWindow->windowState() & ~Qt::WindowMinimized);
    m_mainWindow->show();
    m_mainWindow->raise();
    m_mainWindow->activateWindow();
    // A sheet or alert open over the window keeps the keyboard: brought forward behind
    // it, the window itself takes no key (it is blocked), and the alert could then be
    // closed only with the mouse.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        modal->raise();
        modal->activateWindow();
    }
    if (!files.isEmpty())
        m_mainWindow->contentView()->takeInPdfFiles(files);
}

void QuendaApp::showAbout()
{
    // The QPointer turns null by itself if the dialog is deleted, and the next call then makes a
    // new one.
    if (!m_about)
        m_about = new AboutDialog(m_mainWindow);
    m_about->show();
    m_about->raise();
    m_about->activateWindow();
}

// Until this has run, `settingsWindow()` and `settingsView()` return null. The window has no
// parent, so the destructor of this class deletes it.
SettingsWindow* QuendaApp::settingsWindowMade()
{
    if (!m_settingsWindow)
        m_settingsWindow = new SettingsWindow;
    return m_settingsWindow;
}

void QuendaApp::showSettings()
{
    settingsWindowMade()->showOrRaise();
}

void QuendaApp::showModelSettings()
{
    settingsWindowMade()->showTab(SettingsView::model);
}
