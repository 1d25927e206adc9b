/*
 * Binds port 0 to learn a free port, then closes it for the URL.
 */
#include "refusingurl.h"

#include <QTcpServer>

QString refusingURL()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:") + QString::number(port);
}
