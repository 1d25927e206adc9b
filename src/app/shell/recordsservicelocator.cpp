#include "recordsservicelocator.h"

#include "common/console.h"
#include "records_client/recordsserviceurl.h"
#include "settings/appsettings.h"

#include <QCoreApplication>
#include <QTimer>

RecordsServiceLocator::RecordsServiceLocator(std::optional<QString> configured,
                                             LocalRecordsService::Options local, QObject* parent)
    : QObject(parent)
    , m_configured(std::move(configured))
    , m_localOptions(std::move(local))
{}

LocalRecordsService::Options RecordsServiceLocator::localOptionsFromSettings()
{
    const AppSettings& settings = AppSettings::shared();
    LocalRecordsService::Options options;
    options.program = LocalRecordsService::defaultProgram();
    options.databasePath = LocalRecordsService::defaultDatabasePath();
    options.ollamaURL = settings.ollamaURL();
    options.embeddingModel = settings.selectedEmbeddingModel();
    options.parentPid = QCoreApplication::applicationPid();
    return options;
}

void RecordsServiceLocator::start()
{
    if (m_started)
        return;
    m_started = true;
    if (m_configured) {
        QTimer::singleShot(0, this, [this] { finish(*m_configured); });
        return;
    }
    m_local = new LocalRecordsService(m_localOptions, this);
    connect(m_local, &LocalRecordsService::listening, this, &RecordsServiceLocator::finish);
    connect(m_local, &LocalRecordsService::failed, this, [this](const QString& reason) {
        console::line(QStringLiteral("❌ Could not start the local records service: ") + reason);
        finish(QString::fromLatin1(defaultRecordsServiceURL));
    });
    m_local->start();
}

void RecordsServiceLocator::stop()
{
    if (m_local)
        m_local->stop();
}

void RecordsServiceLocator::finish(const QString& url)
{
    if (m_url)
        return;
    m_url = url;
    Q_EMIT ready(url);
}
