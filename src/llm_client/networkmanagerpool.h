#pragma once

#include <QList>
#include <QObject>

class QNetworkAccessManager;

// Network managers for a burst of requests to one host. Qt's network manager opens at
// most six connections to a host and queues the rest, so a burst is spread over as
// many managers as it needs, six requests each; the managers are kept for the next
// burst. Created by the shell and handed down, like every network manager.
class NetworkManagerPool : public QObject
{
    Q_OBJECT
public:
    // Qt's limit of connections to one host per network manager.
    static constexpr int connectionsPerManager = 6;

    explicit NetworkManagerPool(QObject* parent = nullptr);

    // The manager for the request at `index` of a burst (0, 1, ...).
    QNetworkAccessManager* forRequest(qsizetype index);
    qsizetype size() const { return m_managers.size(); }

private:
    QList<QNetworkAccessManager*> m_managers;
};
