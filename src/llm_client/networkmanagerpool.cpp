/*
 * Hands out network managers by a request's position in its burst, creating them on demand as
 * children of the pool.
 */
#include "networkmanagerpool.h"

#include <QNetworkAccessManager>

NetworkManagerPool::NetworkManagerPool(QObject* parent)
    : QObject(parent)
{}

QNetworkAccessManager* NetworkManagerPool::forRequest(qsizetype index)
{
    // Indexes 0 to 5 give manager 0 and index 6 gives manager 1; a negative index counts as 0.
    const qsizetype manager = std::max<qsizetype>(index, 0) / connectionsPerManager;
    while (m_managers.size() <= manager)
        m_managers.append(new QNetworkAccessManager(this));
    return m_managers.at(manager);
}
