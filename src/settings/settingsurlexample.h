#pragma once

#include <QList>
#include <QString>

// One example address shown under the server address field, for reading only.
struct SettingsURLExample
{
    QString title;
    QString url;
};

// The three examples in display order: the default local server, a custom port and
// a server on the local network.
QList<SettingsURLExample> settingsURLExamples();
