#pragma once

#include "localrecordsservice.h"

#include <optional>
#include <QObject>
#include <QPointer>
#include <QString>

// Finds the records service for the run: the configured address when there is one,
// else a local `quenda-records` started for this run. When the local service cannot
// start, one console line says why and the default address is used, so the list load
// then fails with the records client's usual lines.
class RecordsServiceLocator : public QObject
{
    Q_OBJECT
public:
    // `configured` is the address from the environment or the settings, if any;
    // `local` says how to start the local service otherwise.
    RecordsServiceLocator(std::optional<QString> configured, LocalRecordsService::Options local,
                          QObject* parent = nullptr);

    // The local service's options from the current settings.
    static LocalRecordsService::Options localOptionsFromSettings();

    // `ready` follows once, from the event loop.
    void start();
    // Stops the local service, if one runs.
    void stop();

    LocalRecordsService* localService() const { return m_local; }
    const std::optional<QString>& url() const { return m_url; }

Q_SIGNALS:
    void ready(const QString& url);

private:
    void finish(const QString& url);

    std::optional<QString> m_configured;
    LocalRecordsService::Options m_localOptions;
    QPointer<LocalRecordsService> m_local;
    std::optional<QString> m_url;
    bool m_started = false;
};
