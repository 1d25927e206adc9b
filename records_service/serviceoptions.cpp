/*
 * Turns the service's command line and one environment variable into a ServiceOptions value, or
 * into an error text naming the option at fault. The option names are shared: one function
 * registers them on a QCommandLineParser, and after the caller has parsed the arguments another
 * reads them back, checks them in turn and stops at the first problem. Values that may come from a
 * file pass through one helper, and the listen address through another that works on a copy of the
 * options. Reading the options also removes the token variable from the environment, so a second
 * reading in the same process no longer finds it.
 */
#include "serviceoptions.h"

#include "http/accesstokens.h"
#include "postgres/pgrecordstore.h"

#include <QCommandLineParser>
#include <QFile>
#include <QStandardPaths>

namespace {

// Names without the leading dashes, as QCommandLineParser takes them. Several help and error texts
// below spell the same names out, so a renamed option has to be changed there too.
const QString listenOption = QStringLiteral("listen");
const QString dbOption = QStringLiteral("db");
const QString dbFileOption = QStringLiteral("db-file");
const QString searchDbOption = QStringLiteral("search-db");
const QString searchDbFileOption = QStringLiteral("search-db-file");
const QString ollamaOption = QStringLiteral("ollama-url");
const QString modelOption = QStringLiteral("embedding-model");
const QString parentOption = QStringLiteral("parent-pid");
const QString stdinOption = QStringLiteral("exit-on-stdin-eof");
const QString tokenFileOption = QStringLiteral("token-file");
const QString openOption = QStringLiteral("allow-unauthenticated");
const QString certOption = QStringLiteral("tls-cert");
const QString keyOption = QStringLiteral("tls-key");

// The value of `option`, or what the file of `fileOption` holds; none when neither is set.
tl::expected<std::optional<QString>, QString> valueOrFile(const QCommandLineParser& parser,
                                                          const QString& option, const QString& fileOption)
{
    // An option given with an empty value comes back as an empty string, not as none, so the
    // caller can tell "--db=" from no --db at all.
    if (!parser.isSet(fileOption))
        return parser.isSet(option) ? std::optional<QString>(parser.value(option)) : std::nullopt;
    if (parser.isSet(option))
        return tl::unexpected(QStringLiteral("--%1 and --%2 do not go together").arg(option, fileOption));
    QFile file(parser.value(fileOption));
    if (!file.open(QIODevice::ReadOnly))
        return tl::unexpected(QStringLiteral("--%1: cannot read %2: %3")
                                  .arg(fileOption, parser.value(fileOption), file.errorString()));
    // Trimming keeps the newline that ends most text files out of the path or address. An empty
    // file gives an empty string, which still counts as a value.
    return std::optional<QString>(QString::fromUtf8(file.readAll()).trimmed());
}

} // namespace

QString ServiceOptions::defaultDatabasePath()
{
    // GenericDataLocation is $XDG_DATA_HOME, or ~/.local/share when it is unset.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Quenda/records.sqlite3");
}

void addServiceOptions(QCommandLineParser& parser)
{
    // Entries with a third string take a value; the two without one are plain switches, read with
    // isSet. The defaults stand only in the help texts: the parser is given none, so value() of an
    // option that was not set is an empty string.
    parser.addOptions({
        {listenOption,
         QStringLiteral("Address and port to listen on (default 127.0.0.1:8765; port 0 picks a free port). "
                        "Only the loopback address is used unless another one is named."),
         QStringLiteral("HOST:PORT")},
        {dbOption,
         QStringLiteral(
             "SQLite database file (default $XDG_DATA_HOME/Quenda/records.sqlite3), or a PostgreSQL "
             "server as postgresql://USER@HOST[,HOST2...]/DB?target_session_attrs=read-write."),
         QStringLiteral("PATH|URL")},
        {dbFileOption,
         QStringLiteral("File holding the --db value, for an address that must stay off the command line "
                        "(a systemd credential)."),
         QStringLiteral("PATH")},
        {searchDbOption,
         QStringLiteral("With --db on PostgreSQL: where the searches go, hot standbys as "
                        "postgresql://USER@HOST[,HOST2...]/DB?target_session_attrs=prefer-standby. A "
                        "standby behind the primary's latest writes leaves the search to the primary."),
         QStringLiteral("URL")},
        {searchDbFileOption, QStringLiteral("File holding the --search-db value (a systemd credential)."),
         QStringLiteral("PATH")},
        {ollamaOption,
         QStringLiteral("Ollama server that makes the embeddings (default http://127.0.0.1:11434)."),
         QStringLiteral("URL")},
        {modelOption,
         QStringLiteral("Embedding model for the résumé vectors; without it no vectors are made."),
         QStringLiteral("NAME")},
        {parentOption,
         QStringLiteral("Stop when the process PID ends (for a program that starts this service)."),
         QStringLiteral("PID")},
        {stdinOption,
         QStringLiteral("Stop when standard input reaches its end (the starting program closed it).")},
        {tokenFileOption,
         QStringLiteral("File of access tokens, one a line, readable by its owner only. Every request must "
                        "carry one as \"Authorization: Bearer TOKEN\". QUENDA_RECORDS_TOKEN adds one more."),
         QStringLiteral("PATH")},
        {openOption,
         QStringLiteral("Serve an address other than loopback without access tokens: anyone who reaches "
                        "it reads and changes every résumé.")},
        {certOption, QStringLiteral("PEM certificate (its chain may follow it) for HTTPS; needs --tls-key."),
         QStringLiteral("PATH")},
        {keyOption, QStringLiteral("PEM private key of the --tls-cert certificate."), QStringLiteral("PATH")},
    });
}

tl::expected<ServiceOptions, QString> parseListen(ServiceOptions options, const QString& value)
{
    // The last colon is the one before the port, since an IPv6 host has colons of its own:
    // "[::1]:8765" splits into "[::1]" and "8765".
    const qsizetype colon = value.lastIndexOf(QLatin1Char(':'));
    // Refuses a missing colon (-1) and an empty host (0) alike, so ":8765" does not pass for every
    // address.
    if (colon <= 0)
        return tl::unexpected(QStringLiteral("--listen takes HOST:PORT, not \"%1\"").arg(value));
    QString host = value.left(colon);
    bool ok = false;
    const uint port = value.mid(colon + 1).toUInt(&ok);
    // The range is checked before the cast to quint16 below, which would turn 65536 into 0, a
    // valid request for a free port.
    if (!ok || port > 65535)
        return tl::unexpected(
            QStringLiteral("--listen: \"%1\" is not a port number").arg(value.mid(colon + 1)));
    QHostAddress address;
    // Taken before the brackets are stripped: "[::1]:8765" gives the address ::1 but the host text
    // "[::1]", and "localhost" stays a name.
    QString shown = host;
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0) {
        address = QHostAddress(QHostAddress::LocalHost);
    } else {
        const bool bracketed = host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'));
        if (bracketed)
            host = host.mid(1, host.size() - 2);
        // An IPv6 address needs its brackets because "fe80::1:8765" could be a whole address as
        // well as a host and a port.
        if (!address.setAddress(host) || (address.protocol() == QAbstractSocket::IPv6Protocol && !bracketed))
            return tl::unexpected(
                QStringLiteral("--listen: \"%1\" is not an IP address (IPv6 goes in brackets)")
                    .arg(value.left(colon)));
    }
    options.listenAddress = address;
    options.listenHost = shown;
    options.port = quint16(port);
    return options;
}

tl::expected<ServiceOptions, QString> serviceOptionsFrom(const QCommandLineParser& parser)
{
    ServiceOptions options;
    // Catches a stray word, such as the "yes" of "--exit-on-stdin-eof yes", which the parser
    // leaves as a positional argument because that switch takes no value.
    if (!parser.positionalArguments().isEmpty())
        return tl::unexpected(
            QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first()));
    if (parser.isSet(listenOption)) {
        auto parsed = parseListen(options, parser.value(listenOption));
        if (!parsed)
            return parsed;
        options = *parsed;
    }
    const auto database = valueOrFile(parser, dbOption, dbFileOption);
    if (!database)
        return tl::unexpected(database.error());
    // The default applies only when neither option was given; an empty value or file stays empty
    // and is refused next.
    options.databasePath = database->value_or(ServiceOptions::defaultDatabasePath());
    if (options.databasePath.isEmpty())
        return tl::unexpected(QStringLiteral("--db needs a path"));
    const auto search = valueOrFile(parser, searchDbOption, searchDbFileOption);
    if (!search)
        return tl::unexpected(search.error());
    // Tests whether a value was given, not whether it has text. The database path must be settled
    // by now, as the first check depends on it.
    if (*search) {
        if (!PgRecordStore::isAddress(options.databasePath))
            return tl::unexpected(QStringLiteral("--search-db goes with a PostgreSQL --db"));
        if (!PgRecordStore::isAddress(**search))
            return tl::unexpected(QStringLiteral("--search-db takes a postgresql:// address"));
        options.searchDatabase = **search;
    }
    if (parser.isSet(ollamaOption)) {
        const QUrl url(parser.value(ollamaOption), QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty() ||
            (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
            return tl::unexpected(
                QStringLiteral("--ollama-url: \"%1\" is not an http(s) URL").arg(parser.value(ollamaOption)));
        options.ollamaUrl = url;
    }
    options.embeddingModel = parser.value(modelOption).trimmed();
    if (parser.isSet(parentOption)) {
        bool ok = false;
        const qint64 pid = parser.value(parentOption).toLongLong(&ok);
        // Zero and negative numbers do not name a single process.
        if (!ok || pid <= 0)
            return tl::unexpected(
                QStringLiteral("--parent-pid: \"%1\" is not a process id").arg(parser.value(parentOption)));
        options.parentPid = pid;
    }
    options.exitOnStdinEof = parser.isSet(stdinOption);

    options.tokenFile = parser.value(tokenFileOption);
    // An option that was not set reads as empty too, so only isSet tells a mistake from an absent
    // option.
    if (parser.isSet(tokenFileOption) && options.tokenFile.isEmpty())
        return tl::unexpected(QStringLiteral("--token-file needs a path"));
    if (qEnvironmentVariableIsSet(tokenVariable)) {
        // qgetenv returns a copy, which outlives the removal of the variable.
        const QByteArray value = qgetenv(tokenVariable);
        // Nothing else of this process needs it, nor anything it might start.
        qunsetenv(tokenVariable);
        const auto token = AccessTokens::check(value);
        // A variable that is set but empty is not an error; other text must pass the check or the
        // start fails.
        if (!value.isEmpty() && !token)
            return tl::unexpected(QString::fromLatin1(tokenVariable) + QStringLiteral(": ") + token.error());
        if (token)
            options.tokens.append(*token);
    }
    options.allowUnauthenticated = parser.isSet(openOption);
    options.tlsCertificate = parser.value(certOption);
    options.tlsKey = parser.value(keyOption);
    // The two differ exactly when one path is given without the other.
    if (options.tlsCertificate.isEmpty() != options.tlsKey.isEmpty())
        return tl::unexpected(QStringLiteral("--tls-cert and --tls-key go together"));
    return options;
}
