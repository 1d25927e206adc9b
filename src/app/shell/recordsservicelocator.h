#pragma once

#include "localrecordsservice.h"

#include <optional>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class AppSettings;

// Finds the records service for the run: the configured address when there is one,
// else a local `quenda-records` started for this run. When the local service cannot
// start, one console line says why and there is no address at all, so that no
// personal data goes to whatever else may listen on a well-known port.
//
// The local service embeds with the Ollama address and the embedding model it was
// started with, so it is restarted when those settings change; it comes back on a
// new port, and the address is empty while it restarts.
class RecordsServiceLocator : public QObject
{
    Q_OBJECT
public:
    // `configured` is the address from the environment or the settings, if any;
    // `local` says how to start the local service otherwise.
    RecordsServiceLocator(std::optional<QString> configured, LocalRecordsService::Options local,
                          QObject* parent = nullptr);

    // The token to send to a configured service; the local one makes its own.
    void setConfiguredToken(QByteArray token) { m_configuredToken = std::move(token); }
    // The token of the service at url(): the configured one, or the local service's.
    QByteArray accessToken() const;

    // The local service's options from the current settings.
    static LocalRecordsService::Options localOptionsFromSettings();
    // `options` with the Ollama address and embedding model of `settings`.
    static LocalRecordsService::Options withSettings(LocalRecordsService::Options options,
                                                     const AppSettings& settings);

    // `urlChanged` follows, from the event loop.
    void start();
    // Restarts the local service when `settings`' Ollama address or embedding model
    // changes. Changes made in one turn of the event loop cause one restart.
    void followSettings(AppSettings& settings);
    // Stops the local service, if one runs, then starts it again with `options`.
    // A restart asked for while one is under way follows it. Nothing for a
    // configured service.
    void restartLocal(LocalRecordsService::Options options);
    // Stops the local service without waiting, for good.
    void stop();
    // For the end of the program: stops the local service and waits for it briefly.
    void stopAndWait();

    LocalRecordsService* localService() const { return m_local; }
    const LocalRecordsService::Options& localOptions() const { return m_localOptions; }
    // Empty while there is no service to talk to; none before the first answer.
    const std::optional<QString>& url() const { return m_url; }

Q_SIGNALS:
    // The address to use, once it is first known and at every change after; empty
    // when there is no records service.
    void urlChanged(const QString& url);

private:
    void launch();
    void setURL(const QString& url);
    void finishRestart();

    std::optional<QString> m_configured;
    QByteArray m_configuredToken;
    LocalRecordsService::Options m_localOptions;
    QPointer<LocalRecordsService> m_local;
    std::optional<QString> m_url;
    bool m_started = false;
    bool m_restarting = false;
    bool m_restartAgain = false;
    bool m_ended = false; // stopped for good: nothing starts again
    QTimer m_settingsTimer;
};
