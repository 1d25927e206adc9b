#pragma once

#include <optional>
#include <QHostAddress>
#include <QString>
#include <QUrl>
#include <tl/expected.hpp>

class QCommandLineParser;

// What quenda-records is started with.
struct ServiceOptions
{
    QHostAddress listenAddress = QHostAddress(QHostAddress::LocalHost);
    QString listenHost = QStringLiteral("127.0.0.1"); // as written, for the "Listening on" line
    quint16 port = 8765;
    QString databasePath;
    QUrl ollamaUrl = QUrl(QStringLiteral("http://127.0.0.1:11434"));
    QString embeddingModel; // empty: résumés get no vectors
    std::optional<qint64> parentPid;
    bool exitOnStdinEof = false;

    // $XDG_DATA_HOME/Quenda/records.sqlite3
    static QString defaultDatabasePath();
};

void addServiceOptions(QCommandLineParser& parser);
// Reads the options of a parser that has processed the arguments.
tl::expected<ServiceOptions, QString> serviceOptionsFrom(const QCommandLineParser& parser);
// "HOST:PORT" with an IPv4 address, "localhost" or a bracketed IPv6 address.
tl::expected<ServiceOptions, QString> parseListen(ServiceOptions options, const QString& value);
