#pragma once

#include <optional>
#include <QByteArray>
#include <QHostAddress>
#include <QList>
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
    // PostgreSQL only: where searches go (hot standbys); empty when they go to databasePath.
    QString searchDatabase;
    QUrl ollamaUrl = QUrl(QStringLiteral("http://127.0.0.1:11434"));
    QString embeddingModel; // empty: résumés get no vectors
    std::optional<qint64> parentPid;
    bool exitOnStdinEof = false;
    // Access: the tokens of QUENDA_RECORDS_TOKEN (read here) and of the token file (read
    // at start). With none, a service away from loopback starts only when told so.
    QList<QByteArray> tokens;
    QString tokenFile;
    bool allowUnauthenticated = false;
    // HTTPS with both, plain HTTP with neither.
    QString tlsCertificate;
    QString tlsKey;

    // $XDG_DATA_HOME/Quenda/records.sqlite3
    static QString defaultDatabasePath();
};

void addServiceOptions(QCommandLineParser& parser);
// The environment variable of a token, for the service and for the desktop program.
inline constexpr char tokenVariable[] = "QUENDA_RECORDS_TOKEN";

// Reads the options of a parser that has processed the arguments, and the token of
// the environment, which it then removes from this process's environment.
tl::expected<ServiceOptions, QString> serviceOptionsFrom(const QCommandLineParser& parser);
// "HOST:PORT" with an IPv4 address, "localhost" or a bracketed IPv6 address.
tl::expected<ServiceOptions, QString> parseListen(ServiceOptions options, const QString& value);
