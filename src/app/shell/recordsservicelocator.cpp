/*
 * Settles which records service the program uses, a configured address or a local service it
 * launches itself, and announces the address through urlChanged. A local launch goes from start()
 * or restartLocal() through launch() to a listening or failed signal, and finishRestart() closes
 * the cycle. While a cycle is under way m_restarting holds back further restarts, and
 * m_restartAgain remembers that one is due. Once stop() or stopAndWait() has set m_ended, launch()
 * starts nothing more.
 */
#include "recordsservicelocator.h"

#include "common/console.h"
#include "records_client/recordsserviceurl.h"
#include "settings/store/appsettings.h"

#include <QCoreApplication>

RecordsServiceLocator::RecordsServiceLocator(std::optional<QString> configured,
                                             LocalRecordsService::Options local, QObject* parent)
    : QObject(parent)
    , m_configured(std::move(configured))
    , m_localOptions(std::move(local))
{
    // Single shot with no delay: changes made in one pass of the event loop, such as address and
    // embedding model together, lead to one timeout and at most one restart.
    m_settingsTimer.setSingleShot(true);
    m_settingsTimer.setInterval(0);
}

QByteArray RecordsServiceLocator::accessToken() const
{
    // A configured address takes precedence. For a local service the token is empty while m_local
    // is null, as it is during a replacement.
    if (m_configured)
        return m_configuredToken;
    return m_local ? m_local->accessToken() : QByteArray();
}

LocalRecordsService::Options RecordsServiceLocator::localOptionsFromSettings()
{
    LocalRecordsService::Options options;
    options.program = LocalRecordsService::defaultProgram();
    options.databasePath = LocalRecordsService::defaultDatabasePath();
    options.parentPid = QCoreApplication::applicationPid();
    return withSettings(std::move(options), AppSettings::shared());
}

LocalRecordsService::Options RecordsServiceLocator::withSettings(LocalRecordsService::Options options,
                                                                 const AppSettings& settings)
{
    options.ollamaURL = settings.ollamaURL();
    options.embeddingModel = settings.selectedEmbeddingModel();
    return options;
}

void RecordsServiceLocator::start()
{
    if (m_started)
        return;
    m_started = true;
    if (m_configured) {
        // Used as given, since it is what the user asked for; every call will fail,
        // and this line says why.
        if (!isValidRecordsServiceURL(*m_configured))
            console::line(QStringLiteral("❌ The records service address is not a valid http(s) URL: ") +
                          *m_configured);
        // Deferred, so start() returns before urlChanged is emitted.
        QTimer::singleShot(0, this, [this] { setURL(*m_configured); });
        return;
    }
    // The first launch counts as a restart, so a settings change during startup waits instead of
    // starting a second service.
    m_restarting = true;
    launch();
}

void RecordsServiceLocator::followSettings(AppSettings& settings)
{
    QPointer<AppSettings> source(&settings);
    connect(&m_settingsTimer, &QTimer::timeout, this, [this, source] {
        if (!source)
            return;
        // Compared with the options last adopted, so a setting changed and put back before the
        // timeout restarts nothing.
        LocalRecordsService::Options options = withSettings(m_localOptions, *source);
        if (options.ollamaURL != m_localOptions.ollamaURL ||
            options.embeddingModel != m_localOptions.embeddingModel)
            restartLocal(std::move(options));
    });
    auto changed = [this] { m_settingsTimer.start(); };
    connect(&settings, &AppSettings::ollamaURLChanged, this, changed);
    connect(&settings, &AppSettings::selectedEmbeddingModelChanged, this, changed);
}

void RecordsServiceLocator::restartLocal(LocalRecordsService::Options options)
{
    if (m_configured)
        return;
    // Stored even if no restart can happen now: before start(), the first launch will use them.
    m_localOptions = std::move(options);
    if (!m_started)
        return;
    if (m_restarting) {
        // Requests collapse into one. If B is starting when C and then D arrive, the options end
        // as D and a single further restart follows.
        m_restartAgain = true;
        return;
    }
    m_restarting = true;
    // Nothing is sent to the old port while the service is away.
    setURL(QString());
    QPointer<LocalRecordsService> old = m_local;
    m_local = nullptr;
    if (!old) {
        launch();
        return;
    }
    // Connected before stop() is called, so the signal is not missed however soon it comes. The
    // successor launches only after the old service has stopped, as both use the same database
    // path.
    connect(old, &LocalRecordsService::stopped, this, [this, old] {
        if (old)
            old->deleteLater();
        launch();
    });
    old->stop();
}

void RecordsServiceLocator::launch()
{
    // The old service may report stopped after shutdown has begun; this keeps that report from
    // launching a successor.
    if (m_ended)
        return;
    m_local = new LocalRecordsService(m_localOptions, this);
    connect(m_local, &LocalRecordsService::listening, this, [this](const QString& url) {
        console::line(QStringLiteral("ℹ️ Local records service listening on ") + url +
                      QStringLiteral(", database ") + m_local->options().databasePath);
        // Published before finishRestart(), which may begin another restart and withdraw the
        // address again.
        setURL(url);
        finishRestart();
    });
    connect(m_local, &LocalRecordsService::failed, this, [this](const QString& reason) {
        console::line(QStringLiteral("❌ Could not start the local records service: ") + reason);
        setURL(QString());
        finishRestart();
    });
    m_local->start();
}

void RecordsServiceLocator::finishRestart()
{
    // Cleared first, or restartLocal() would merely set m_restartAgain again and return.
    m_restarting = false;
    if (m_restartAgain) {
        m_restartAgain = false;
        restartLocal(m_localOptions);
    }
}

void RecordsServiceLocator::stop()
{
    m_ended = true;
    m_settingsTimer.stop();
    m_restartAgain = false;
    if (m_local)
        m_local->stop();
}

void RecordsServiceLocator::stopAndWait()
{
    m_ended = true;
    m_settingsTimer.stop();
    m_restartAgain = false;
    // A service being replaced is still a child of this object; wait for it too.
    const QList<LocalRecordsService*> services = findChildren<LocalRecordsService*>();
    for (LocalRecordsService* service : services)
        service->stopAndWait();
}

void RecordsServiceLocator::setURL(const QString& url)
{
    // An unchanged address is not announced. A restarted service that returns on the same address
    // still is, because restartLocal() set it to empty in between.
    if (m_url == url)
        return;
    m_url = url;
    Q_EMIT urlChanged(url);
}
