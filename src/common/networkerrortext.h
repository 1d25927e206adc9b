#pragma once

#include <QNetworkReply>
#include <QString>
#include <QUrl>

// Qt's own English text for a network error, whatever catalogue of Qt's texts is
// loaded: console lines and the English settings window write these, while
// QNetworkReply::errorString() follows the Spanish catalogue the program installs.
// `url` names the host where Qt's text does.
QString networkErrorText(QNetworkReply::NetworkError error, const QUrl& url = {});
