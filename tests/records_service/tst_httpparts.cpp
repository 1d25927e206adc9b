// The service's pieces between the wire and the database: routing, the request size
// guard, the options, the access tokens and the delay of refusals, the logged paths,
// the embedding call's shapes and the calls' replies.
#include "consolecapture.h"
#include "embedding/ollamaembedding.h"
#include "http/accessgate.h"
#include "http/accesstokens.h"
#include "http/failurethrottle.h"
#include "http/guardedtcpserver.h"
#include "http/httpfront.h"
#include "http/httpreply.h"
#include "http/httproute.h"
#include "http/logpath.h"
#include "http/recordsapi.h"
#include "http/replywriter.h"
#include "http/requestsizeguard.h"
#include "records/dbrecord.h"
#include "records/fileresponse.h"
#include "records/jsoncvdata.h"
#include "records/queryresponse.h"
#include "search/searchengine.h"
#include "serviceoptions.h"
#include "servicetesting.h"
#include "storage/embeddingtext.h"
#include "storage/recorddatabase.h"

#include <memory>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <QRegularExpression>
#include <QtConcurrent>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <thread>

using namespace servicetesting;

// Makes the route kinds known to Qt's meta-type system, through which a test's data table stores
// them and QFETCH gets them back.
Q_DECLARE_METATYPE(HttpRoute::Kind)

namespace {

// `count` résumés of about `summary` bytes each, written straight into a new database.
std::unique_ptr<RecordDatabase> longDatabase(const QString& path, int count, int summary)
{
    // Failures here end the program through qFatal, as QVERIFY returns without a value and so
    // cannot be used in a function that has to return one.
    auto db = RecordDatabase::open(path);
    if (!db)
        qFatal("%s", qPrintable(db.error()));
    QList<RecordDatabase::BulkRow> rows;
    for (int i = 0; i < count; ++i) {
        DBRecord record = sampleRecord(QStringLiteral("l%1@x.es").arg(i), QStringLiteral("Femenino"), {}, {});
        // Each row repeats one letter, row 0 "a", row 1 "b" and row 26 "a" again. The letters are
        // ASCII, so the number of characters is also the number of bytes in the reply.
        record.summarizedText = QString(summary, QChar(u'a' + i % 26));
        rows.append({record, {}, {}});
    }
    if (auto r = (*db)->putMany(rows); !r)
        qFatal("%s", qPrintable(r.error()));
    // The pointer is moved out of the result, as a unique_ptr cannot be copied; the caller owns
    // the database from here.
    return std::move(*db);
}

} // namespace

// Each slot is one test, and a slot ending in _data fills the table for the slot of the same name.
// The pieces run inside the test process: a database in a temporary folder with RecordsApi over
// it, or an HttpFront on a free loopback port. Such a front is served by the test's own event
// loop, so the tests wait for it with qWait and qWaitFor. Environment variables set in one slot,
// such as XDG_DATA_HOME in options(), stay set for those after it.
class TestHttpParts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The e-mail column is the address after decoding; it is empty for the routes that carry none,
    // and routes() checks that too.
    void routes_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<HttpRoute::Kind>("kind");
        QTest::addColumn<QString>("email");
        using K = HttpRoute::Kind;
        QTest::newRow("list") << QByteArray("GET") << QByteArray("/curriculums") << K::list << QString();
        QTest::newRow("insert") << QByteArray("POST") << QByteArray("/curriculums") << K::insert << QString();
        QTest::newRow("search") << QByteArray("POST") << QByteArray("/curriculums/search") << K::search
                                << QString();
        QTest::newRow("file") << QByteArray("GET") << QByteArray("/curriculums/ana%40x.com/file") << K::file
                              << QStringLiteral("ana@x.com");
        // The address is everything between "/curriculums/" and the closing "/file", slashes
        // included. A plus sign stays a plus sign; it does not stand for a space as it would in
        // form data.
        QTest::newRow("file, slash and space")
            << QByteArray("GET") << QByteArray("/curriculums/a/b%20c+d@x.com/file") << K::file
            << QStringLiteral("a/b c+d@x.com");
        // An encoded slash and a bare one lead to the same address, so a client may send either.
        QTest::newRow("file, encoded slash")
            << QByteArray("GET") << QByteArray("/curriculums/a%2Fb@x.com/file") << K::file
            << QStringLiteral("a/b@x.com");
        QTest::newRow("file, accents") << QByteArray("GET") << QByteArray("/curriculums/jos%C3%A9@x.com/file")
                                       << K::file << QStringLiteral("josé@x.com");
        QTest::newRow("delete") << QByteArray("DELETE") << QByteArray("/curriculums/a/b@x.com") << K::remove
                                << QStringLiteral("a/b@x.com");
        // DELETE has no "/file" form: the whole rest of the path is the address, here "x/file". A
        // GET of the same path would ask for the file of "x".
        QTest::newRow("delete, path ending in file")
            << QByteArray("DELETE") << QByteArray("/curriculums/x/file") << K::remove
            << QStringLiteral("x/file");
        // A known path with another method is told apart from an unknown path, since the first is
        // answered 405 and the second 404.
        QTest::newRow("wrong method on list")
            << QByteArray("PUT") << QByteArray("/curriculums") << K::methodNotAllowed << QString();
        QTest::newRow("wrong method on search")
            << QByteArray("GET") << QByteArray("/curriculums/search") << K::methodNotAllowed << QString();
        QTest::newRow("wrong method on file") << QByteArray("POST") << QByteArray("/curriculums/a@x.com/file")
                                              << K::methodNotAllowed << QString();
        QTest::newRow("get a record")
            << QByteArray("GET") << QByteArray("/curriculums/a@x.com") << K::methodNotAllowed << QString();
        QTest::newRow("other path") << QByteArray("GET") << QByteArray("/other") << K::notFound << QString();
        // The prefix has to end at the path's end or at a slash; "/curriculumsx" merely starts
        // with the same letters.
        QTest::newRow("prefix only") << QByteArray("GET") << QByteArray("/curriculumsx") << K::notFound
                                     << QString();
    }

    void routes()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(HttpRoute::Kind, kind);
        QFETCH(QString, email);
        const HttpRoute route = routeRequest(method, path);
        QCOMPARE(route.kind, kind);
        QCOMPARE(route.email, email);
        // HTTP requires a 405 reply to list the methods that do work in its Allow header, so the
        // route has to bring them.
        if (kind == HttpRoute::Kind::methodNotAllowed)
            QVERIFY(!route.allow.isEmpty());
    }

    void sizeGuard()
    {
        using V = RequestSizeGuard::Verdict;
        // The body is exactly ten bytes, as declared. With the limit of 100 it is far inside, and
        // with the limit of 10 used further down it sits right on it.
        const QByteArray small =
            "POST /curriculums HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n0123456789";
        // One byte over the limit of 100, and without a body: the verdict has to come from the
        // headers alone.
        const QByteArray big = "POST /curriculums/search?x=1 HTTP/1.1\r\nContent-Length: 101\r\n\r\n";

        // Whole requests, one after another on a connection, fed in any pieces.
        RequestSizeGuard pipelined(100);
        // Three requests in one piece. The guard must find where each body ends to recognise the
        // next request line; a miscount by one byte would make it read "POST" wrongly and lose the
        // stream.
        QCOMPARE(pipelined.feed(QByteArray(small + "GET /curriculums HTTP/1.1\r\n\r\n" + small)), V::ok);
        // The first 20 bytes end in the middle of the path, at "POST /curriculums/se", so the
        // guard has to keep an unfinished line from one feed to the next.
        QCOMPARE(pipelined.feed(big.left(20)), V::ok);
        QCOMPARE(pipelined.feed(big.mid(20)), V::tooLarge);
        QCOMPARE(pipelined.method(), QByteArray("POST"));
        // The target comes without its query: "?x=1" is cut off.
        QCOMPARE(pipelined.target(), QByteArray("/curriculums/search"));

        RequestSizeGuard byteByByte(100);
        // Fed one byte at a time, the stream is split at each possible place, also between a CR
        // and its LF and inside a body.
        const QByteArray stream = QByteArray(small + small);
        for (const char c : stream)
            QCOMPARE(byteByByte.feed(QByteArrayView(&c, 1)), V::ok);

        // A body of exactly the limit passes; chunks are added up.
        RequestSizeGuard exact(10);
        QCOMPARE(exact.feed(small), V::ok);
        RequestSizeGuard chunked(10);
        // Chunks of 6 and 4 bytes make 10, exactly the limit. The extension ";x=y" after a chunk's
        // size is neither body nor part of the number.
        QCOMPARE(chunked.feed("POST /curriculums HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                              "6\r\n012345\r\n4;x=y\r\n6789\r\n0\r\n\r\n"),
                 V::ok);
        // The count starts again with each request; otherwise the ten bytes of chunks before would
        // push this body of ten over the limit.
        QCOMPARE(chunked.feed(small), V::ok);
        // 6 and 5 make 11. The verdict falls at the size line of the second chunk, before a byte
        // of its data has come.
        QCOMPARE(chunked.feed("POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n6\r\n012345\r\n5\r\n"),
                 V::tooLarge);

        RequestSizeGuard garbage(10);
        // A length that is no number leaves no way to tell where the body ends, so the answer is
        // "lost" and not "too large".
        QCOMPARE(garbage.feed("POST / HTTP/1.1\r\nContent-Length: nine\r\n\r\n"), V::lost);
    }

    // Headers whose body length two readers could understand differently. If the guard and the
    // HTTP server behind it disagreed on where a body ends, the guard would measure something
    // other than what the server reads, so it gives up on the connection.
    void sizeGuardLosesAmbiguousFraming_data()
    {
        QTest::addColumn<QByteArray>("headers");
        QTest::newRow("two lengths") << QByteArray("Content-Length: 5\r\nContent-Length: 6\r\n");
        QTest::newRow("length and chunks")
            << QByteArray("Content-Length: 5\r\nTransfer-Encoding: chunked\r\n");
        // Both orders are tried, as the conflict has to be found whichever header comes first.
        QTest::newRow("chunks and length")
            << QByteArray("Transfer-Encoding: chunked\r\nContent-Length: 5\r\n");
        // A valid header in HTTP, but chunked alone is the coding the guard follows; a list with
        // another coding in it is refused like the rest.
        QTest::newRow("other coding") << QByteArray("Transfer-Encoding: gzip, chunked\r\n");
        QTest::newRow("chunked twice")
            << QByteArray("Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n");
        QTest::newRow("negative length") << QByteArray("Content-Length: -1\r\n");
    }

    void sizeGuardLosesAmbiguousFraming()
    {
        QFETCH(QByteArray, headers);
        RequestSizeGuard guard(100);
        QCOMPARE(guard.feed(QByteArray("POST /curriculums HTTP/1.1\r\nHost: x\r\n" + headers + "\r\n")),
                 RequestSizeGuard::Verdict::lost);
        // Lost for good: nothing after it is judged again.
        QCOMPARE(guard.feed("GET /curriculums HTTP/1.1\r\n\r\n"), RequestSizeGuard::Verdict::lost);
    }

    // A port of -1 marks a value that must be refused; the host column is not looked at then.
    void listenOption_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        // Port 0 is a valid value, by which the system picks a free port, so it must not be taken
        // for a missing one.
        QTest::newRow("loopback, any port")
            << QStringLiteral("127.0.0.1:0") << QStringLiteral("127.0.0.1") << 0;
        QTest::newRow("localhost") << QStringLiteral("localhost:8765") << QStringLiteral("localhost") << 8765;
        QTest::newRow("ipv6") << QStringLiteral("[::1]:9000") << QStringLiteral("[::1]") << 9000;
        QTest::newRow("all interfaces") << QStringLiteral("0.0.0.0:80") << QStringLiteral("0.0.0.0") << 80;
        QTest::newRow("no port") << QStringLiteral("127.0.0.1") << QString() << -1;
        // Without brackets the text could be an address and a port or one longer IPv6 address, so
        // it is refused. The row above shows the accepted form, whose host keeps its brackets.
        QTest::newRow("bare ipv6") << QStringLiteral("::1:80") << QString() << -1;
        // Ports end at 65535. Cut down to 16 bits, 70000 would quietly become 4464.
        QTest::newRow("port too large") << QStringLiteral("127.0.0.1:70000") << QString() << -1;
        QTest::newRow("host name") << QStringLiteral("example.com:80") << QString() << -1;
    }

    void listenOption()
    {
        QFETCH(QString, value);
        QFETCH(QString, host);
        QFETCH(int, port);
        const auto parsed = parseListen({}, value);
        // The port column doubles as the expected outcome: 0 and above is accepted, -1 refused.
        QCOMPARE(parsed.has_value(), port >= 0);
        if (parsed) {
            QCOMPARE(parsed->listenHost, host);
            QCOMPARE(int(parsed->port), port);
        }
    }

    void databaseOptions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("database"); // empty: refused
        QTest::addColumn<QString>("search");
        // PostgreSQL's client library goes through the hosts listed and takes one that fits
        // target_session_attrs: here one that accepts writes, in the address below a hot standby.
        const QString pg =
            QStringLiteral("postgresql://quenda@db1,db2/quenda?target_session_attrs=read-write");
        const QString standbys =
            QStringLiteral("postgresql://quenda@db2,db3/quenda?target_session_attrs=standby");
        // databaseOptions() writes this file anew for each row, so the path here and the path
        // there must stay the same.
        const QString file = QStringLiteral(QUENDA_BUILD_DIR "/quenda-options-test-address");
        QTest::newRow("address") << QStringList{QStringLiteral("--db"), pg} << pg << QString();
        QTest::newRow("address from a file") << QStringList{QStringLiteral("--db-file"), file}
                                             << QStringLiteral("postgresql://from@file/db") << QString();
        QTest::newRow("searches on standbys")
            << QStringList{QStringLiteral("--db"), pg, QStringLiteral("--search-db"), standbys} << pg
            << standbys;
        QTest::newRow("standbys from a file")
            << QStringList{QStringLiteral("--db"), pg, QStringLiteral("--search-db-file"), file} << pg
            << QStringLiteral("postgresql://from@file/db");
        // A separate database for searches goes with a PostgreSQL address; beside a SQLite path it
        // is refused, not ignored. The next row is the reverse, a file path given for the
        // standbys.
        QTest::newRow("standbys beside SQLite")
            << QStringList{QStringLiteral("--db"), QStringLiteral("/tmp/r.db"), QStringLiteral("--search-db"),
                           standbys}
            << QString() << QString();
        QTest::newRow("standbys as a path")
            << QStringList{QStringLiteral("--db"), pg, QStringLiteral("--search-db"),
                           QStringLiteral("/tmp/r.db")}
            << QString() << QString();
        // Giving the same setting both as a value and as a file is refused, so that neither wins
        // silently.
        QTest::newRow("value and file") << QStringList{QStringLiteral("--db"),
                                                       pg,
                                                       QStringLiteral("--search-db"),
                                                       standbys,
                                                       QStringLiteral("--search-db-file"),
                                                       file}
                                        << QString() << QString();
        QTest::newRow("file missing")
            << QStringList{QStringLiteral("--db-file"), file + QStringLiteral(".none")} << QString()
            << QString();
    }

    void databaseOptions()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, database);
        QFETCH(QString, search);
        QFile file(QStringLiteral(QUENDA_BUILD_DIR "/quenda-options-test-address"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The line break at the end, as editors leave it, must not become part of the address: the
        // table expects the text without it.
        file.write("postgresql://from@file/db\n");
        file.close();
        QCommandLineParser parser;
        addServiceOptions(parser);
        // The parser takes the first item for the program's name and skips it, so the real
        // arguments start after it.
        QVERIFY(parser.parse(QStringList{QStringLiteral("quenda-records")} + arguments));
        const auto parsed = serviceOptionsFrom(parser);
        QCOMPARE(parsed.has_value(), !database.isEmpty());
        if (parsed) {
            QCOMPARE(parsed->databasePath, database);
            QCOMPARE(parsed->searchDatabase, search);
        }
    }

    void options()
    {
        // Set before the first parse, so that the default database path is known to the test and
        // does not depend on the user's own data folder.
        qputenv("XDG_DATA_HOME", "/tmp/quenda-xdg-test");
        auto parse = [](const QStringList& args) {
            QCommandLineParser parser;
            addServiceOptions(parser);
            parser.parse(QStringList{QStringLiteral("quenda-records")} + args);
            return serviceOptionsFrom(parser);
        };
        const auto defaults = parse({});
        QVERIFY(defaults);
        QCOMPARE(defaults->listenAddress, QHostAddress(QHostAddress::LocalHost));
        QCOMPARE(defaults->port, quint16(8765));
        QCOMPARE(defaults->databasePath, QStringLiteral("/tmp/quenda-xdg-test/Quenda/records.sqlite3"));
        QCOMPARE(defaults->ollamaUrl, QUrl(QStringLiteral("http://127.0.0.1:11434")));
        QVERIFY(defaults->embeddingModel.isEmpty());
        // Neither of the two ways to tie the service's life to another process is on unless it is
        // asked for.
        QVERIFY(!defaults->parentPid && !defaults->exitOnStdinEof);

        const auto set =
            parse({QStringLiteral("--db"), QStringLiteral("/tmp/r.db"), QStringLiteral("--ollama-url"),
                   QStringLiteral("http://10.1.2.3:1234"), QStringLiteral("--embedding-model"),
                   QStringLiteral("nomic-embed-text"), QStringLiteral("--parent-pid"), QStringLiteral("42"),
                   QStringLiteral("--exit-on-stdin-eof")});
        QVERIFY(set);
        QCOMPARE(set->databasePath, QStringLiteral("/tmp/r.db"));
        QCOMPARE(set->ollamaUrl.port(), 1234);
        QCOMPARE(set->embeddingModel, QStringLiteral("nomic-embed-text"));
        // The process number is optional, so the check compares with an optional that holds 42 and
        // fails as well when none was read.
        QCOMPARE(set->parentPid, std::optional<qint64>(42));
        QVERIFY(set->exitOnStdinEof);

        QVERIFY(!parse({QStringLiteral("--ollama-url"), QStringLiteral("ftp://x")}));
        QVERIFY(!parse({QStringLiteral("--parent-pid"), QStringLiteral("zero")}));
        // QCommandLineParser accepts a positional argument without complaint, so
        // serviceOptionsFrom has to be the one to refuse it.
        QVERIFY(!parse({QStringLiteral("stray")}));
    }

    void tokenOptions()
    {
        auto parse = [](const QStringList& args) {
            QCommandLineParser parser;
            addServiceOptions(parser);
            parser.parse(QStringList{QStringLiteral("quenda-records")} + args);
            return serviceOptionsFrom(parser);
        };
        // The spaces and the line break around the token are not part of it; a token read from a
        // file into the variable often ends with one.
        qputenv("QUENDA_RECORDS_TOKEN", " environment-token-0123 \n");
        const auto withToken = parse({QStringLiteral("--token-file"), QStringLiteral("/etc/quenda/tokens")});
        QVERIFY(withToken);
        QCOMPARE(withToken->tokens, QList<QByteArray>{"environment-token-0123"});
        QCOMPARE(withToken->tokenFile, QStringLiteral("/etc/quenda/tokens"));
        // Read once and gone from the environment.
        QVERIFY(!qEnvironmentVariableIsSet("QUENDA_RECORDS_TOKEN"));
        // The variable was removed by the parse before, so this one finds no token. A test that
        // needs the token again has to set the variable again.
        QVERIFY(parse({})->tokens.isEmpty());

        // Five characters are below the minimum length. The message must name the variable, so
        // that the operator finds it, but not its value, as the message may end up in a log.
        qputenv("QUENDA_RECORDS_TOKEN", "short");
        const auto weak = parse({});
        QVERIFY(!weak);
        QVERIFY2(weak.error().contains(u"QUENDA_RECORDS_TOKEN") && !weak.error().contains(u"short"),
                 qPrintable(weak.error()));
        // A variable set to nothing counts as no token and not as one that is too short.
        qputenv("QUENDA_RECORDS_TOKEN", "");
        QVERIFY(parse({})->tokens.isEmpty());

        // A certificate without its key, or a key without its certificate, cannot serve TLS, so
        // each alone is refused.
        QVERIFY(!parse({QStringLiteral("--tls-cert"), QStringLiteral("/c.pem")}));
        QVERIFY(!parse({QStringLiteral("--tls-key"), QStringLiteral("/k.pem")}));
        const auto tls =
            parse({QStringLiteral("--tls-cert"), QStringLiteral("/c.pem"), QStringLiteral("--tls-key"),
                   QStringLiteral("/k.pem"), QStringLiteral("--allow-unauthenticated")});
        QVERIFY(tls);
        QCOMPARE(tls->tlsCertificate, QStringLiteral("/c.pem"));
        QVERIFY(tls->allowUnauthenticated);
        // Running without tokens has to be asked for; the default is off.
        QVERIFY(!parse({})->allowUnauthenticated);
    }

    void bearerHeaders_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("first token") << QByteArray("Bearer first-token-0123456789") << true;
        QTest::newRow("second token") << QByteArray("Bearer second.token_~+/=456789") << true;
        // The scheme name is compared without regard to case, as HTTP has it, and spaces and tabs
        // around the token are dropped. The last row shows that the token itself is compared
        // exactly.
        QTest::newRow("scheme in any case, spaces around")
            << QByteArray("  bEARER \t first-token-0123456789 ") << true;
        QTest::newRow("none") << QByteArray() << false;
        QTest::newRow("scheme alone") << QByteArray("Bearer") << false;
        QTest::newRow("scheme and space") << QByteArray("Bearer ") << false;
        QTest::newRow("other scheme") << QByteArray("Basic first-token-0123456789") << false;
        QTest::newRow("no space") << QByteArray("Bearerfirst-token-0123456789") << false;
        // One character short here and one too many in the next row: the whole token must match,
        // not a common beginning.
        QTest::newRow("a prefix of a token") << QByteArray("Bearer first-token-012345678") << false;
        QTest::newRow("a token and more") << QByteArray("Bearer first-token-0123456789x") << false;
        // Both tokens are valid alone, but a header carries one; the text after the scheme is not
        // searched for a token in it.
        QTest::newRow("two tokens") << QByteArray("Bearer first-token-0123456789 second.token_~+/=456789")
                                    << false;
        QTest::newRow("other case") << QByteArray("Bearer FIRST-token-0123456789") << false;
    }

    void bearerHeaders()
    {
        QFETCH(QByteArray, header);
        QFETCH(bool, accepted);
        const AccessTokens tokens({"first-token-0123456789", "second.token_~+/=456789"});
        QCOMPARE(tokens.accepts(header), accepted);
        QVERIFY(!AccessTokens().accepts(header)); // no token lets no header in
    }

    // An empty error column marks a file that is accepted. Otherwise the text is the start of the
    // expected message, and the token column is not used.
    void tokenFiles_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QList<QByteArray>>("tokens");
        QTest::addColumn<QString>("error");
        // Comment lines and blank ones are skipped, the ends of lines are trimmed whether they are
        // LF or CR LF, and the tokens keep the order of the file.
        QTest::newRow("one a line, comments, blanks, CR LF")
            << QByteArray("# the team's tokens\r\nnew-token-aaaaaaaaaaaa\r\n\n  old-token-bbbbbbbbbbbb  \n")
            << QList<QByteArray>{"new-token-aaaaaaaaaaaa", "old-token-bbbbbbbbbbbb"} << QString();
        QTest::newRow("empty") << QByteArray("\n# nothing\n") << QList<QByteArray>{}
                               << QStringLiteral("it holds no token");
        QTest::newRow("too short") << QByteArray("good-token-cccccccccc\nshort-secret\n")
                                   << QList<QByteArray>{}
                                   << QStringLiteral("line 2: a token needs at least 16");
        QTest::newRow("a space inside") << QByteArray("token with spaces inside\n") << QList<QByteArray>{}
                                        << QStringLiteral("line 1: a token holds only");
    }

    void tokenFiles()
    {
        QFETCH(QByteArray, text);
        QFETCH(QList<QByteArray>, tokens);
        QFETCH(QString, error);
        const auto parsed = AccessTokens::parse(text);
        if (error.isEmpty()) {
            QVERIFY(parsed);
            QCOMPARE(*parsed, tokens);
            return;
        }
        QVERIFY(!parsed);
        QVERIFY2(parsed.error().startsWith(error), qPrintable(parsed.error()));
        // The refusal names the line, never its text.
        for (const QByteArray& line : text.split('\n'))
            QVERIFY(line.trimmed().size() < 4 || !parsed.error().contains(QString::fromUtf8(line.trimmed())));
    }

    void refusalsWaitLonger()
    {
        // The throttle is told the time in milliseconds with each call, so the test plays through
        // minutes without waiting. The numbers are small enough to follow: a first delay of 100,
        // at most 1,000, forgotten after 60,000, and four addresses.
        FailureThrottle::Limits limits;
        limits.first = std::chrono::milliseconds(100);
        limits.max = std::chrono::milliseconds(1'000);
        limits.forgetAfter = std::chrono::milliseconds(60'000);
        limits.maxAddresses = 4;
        FailureThrottle throttle(limits);
        const QHostAddress guesser(QStringLiteral("192.0.2.7"));
        // How long each next guess waits before its check, asked when it arrives.
        QList<qint64> delays;
        // The wait is asked before each refusal is recorded, so the first is 0. After that it
        // doubles, 100, 200, 400, 800, and the next, 1,600, is held at 1,000.
        for (int i = 0; i < 7; ++i) {
            delays.append(throttle.wait(guesser, 1'000).count());
            throttle.refused(guesser, 1'000);
        }
        QCOMPARE(delays, (QList<qint64>{0, 100, 200, 400, 800, 1'000, 1'000}));
        // The wait runs from the last refusal.
        QCOMPARE(throttle.wait(guesser, 1'400).count(), 600);
        // 1,400 ms have passed since the refusal at 1,000, more than the delay, so nothing is
        // left; the result stops at 0 and does not go negative.
        QCOMPARE(throttle.wait(guesser, 2'400).count(), 0);
        // Others are not slowed by it; the same client over IPv6 is the same client.
        QCOMPARE(throttle.wait(QHostAddress(QStringLiteral("192.0.2.8")), 1'000).count(), 0);
        QCOMPARE(throttle.wait(QHostAddress(QStringLiteral("::ffff:192.0.2.7")), 1'000).count(), 1'000);
        // An IPv6 client is its /64: a fresh address in it changes nothing.
        throttle.refused(QHostAddress(QStringLiteral("2001:db8:1:2::a")), 2'000);
        // Both addresses share the first four groups, 2001:db8:1:2, which are the 64 bits
        // compared. The next check differs in the fourth group, 3 for 2, and so is another client.
        QCOMPARE(throttle.wait(QHostAddress(QStringLiteral("2001:db8:1:2:ffff::b")), 2'000).count(), 100);
        QCOMPARE(throttle.wait(QHostAddress(QStringLiteral("2001:db8:1:3::a")), 2'000).count(), 0);
        // Every loopback address, IPv4 or IPv6, is one machine.
        throttle.refused(QHostAddress(QStringLiteral("127.0.0.1")), 2'000);
        for (const char* other : {"127.0.0.1", "127.4.5.6", "127.255.255.254", "::1", "::ffff:127.0.0.9"})
            QCOMPARE(throttle.wait(QHostAddress(QString::fromLatin1(other)), 2'000).count(), 100);
        // Quiet long enough, it starts afresh.
        QCOMPARE(throttle.wait(guesser, 1'000 + 60'000).count(), 0);
        // After the quiet time the count is gone as well as the wait: this refusal brings 100
        // again and not the 1,000 reached before.
        throttle.refused(guesser, 1'000 + 60'000);
        QCOMPARE(throttle.wait(guesser, 1'000 + 60'000).count(), 100);
        // A thousand refusals later the delay is still the ceiling.
        for (int i = 0; i < 1'000; ++i)
            throttle.refused(guesser, 70'000 + i);
        // The last refusal was at 70,999 and the delay is 1,000, so at 71,000 there are 999 left.
        // Doubling a thousand times over would overflow, so the ceiling has to hold the growth
        // back, not just the result.
        QCOMPARE(throttle.wait(guesser, 71'000).count(), 999);
        // The table is bounded: new addresses push out the longest quiet ones.
        for (int i = 0; i < 10; ++i)
            throttle.refused(QHostAddress(QStringLiteral("198.51.100.%1").arg(i)), 72'000 + i);
        // Ten further addresses went into a table for four, which holds exactly four afterwards.
        QCOMPARE(throttle.addresses(), 4);
    }

    void loggedPaths_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QString>("pattern"); // HASH stands for "#" and 12 hexadecimal digits
        QTest::newRow("list") << QByteArray("/curriculums") << "/curriculums";
        QTest::newRow("search") << QByteArray("/curriculums/search") << "/curriculums/search";
        QTest::newRow("file") << QByteArray("/curriculums/ana@x.com/file") << "/curriculums/HASH/file";
        QTest::newRow("delete") << QByteArray("/curriculums/ana@x.com") << "/curriculums/HASH";
        // The slash belongs to the address, so there is one hash for the whole of it and not one
        // for each part of the path.
        QTest::newRow("slash in the address")
            << QByteArray("/curriculums/luis%20o/neil+cv@x.com/file") << "/curriculums/HASH/file";
        // A query can carry an address in clear text, so it is left out of the log altogether.
        QTest::newRow("query dropped")
            << QByteArray("/curriculums/ana@x.com?who=ana@x.com") << "/curriculums/HASH";
        // Paths outside "/curriculums" name no record and are logged as they came.
        QTest::newRow("other path") << QByteArray("/elsewhere/ana@x.com") << "/elsewhere/ana@x.com";
    }

    void loggedPaths()
    {
        QFETCH(QByteArray, target);
        QFETCH(QString, pattern);
        const QString logged = QString::fromUtf8(pathForLog(target, "key-one"));
        // The pattern is escaped first and HASH replaced after: escaping leaves plain letters
        // alone, while the brackets and braces put in for HASH have to keep their meaning. The
        // anchors make the whole logged text match, so an address left beside its hash would fail.
        const QRegularExpression expected(QLatin1Char('^') +
                                          QRegularExpression::escape(pattern).replace(
                                              QStringLiteral("HASH"), QStringLiteral("#[0-9a-f]{12}")) +
                                          QLatin1Char('$'));
        QVERIFY2(expected.match(logged).hasMatch(), qPrintable(logged));
    }

    void loggedPathHashes()
    {
        // One address, however it is encoded, gives one text under one key; other
        // addresses and other keys give others.
        const QByteArray plain = pathForLog("/curriculums/jos%C3%A9@x.com/file", "k1");
        // The same address in raw UTF-8 bytes and without "/file". Adding the ending gives the
        // same text, so the hash covers the address alone, and the lines of a download and a
        // delete can be matched in the log.
        QCOMPARE(pathForLog("/curriculums/jos\xC3\xA9@x.com", "k1") + "/file", plain);
        // Lower-case hexadecimal digits and an encoded at sign change nothing, so the address is
        // decoded before it is hashed.
        QCOMPARE(pathForLog("/curriculums/jos%c3%a9%40x.com/file", "k1"), plain);
        QVERIFY(pathForLog("/curriculums/jose@x.com/file", "k1") != plain);
        // With another key the same address gives another hash, so hashes can be compared among
        // lines written under one key.
        QVERIFY(pathForLog("/curriculums/jos%C3%A9@x.com/file", "k2") != plain);
    }

    void embeddingCall()
    {
        // The base address ends in a slash, and the check below expects exactly one slash before
        // "api".
        const QNetworkRequest request = ollamaembedding::request(
            QUrl(QStringLiteral("http://127.0.0.1:11434/")), std::chrono::milliseconds(5000));
        QCOMPARE(request.url(), QUrl(QStringLiteral("http://127.0.0.1:11434/api/embed")));
        QCOMPARE(request.header(QNetworkRequest::ContentTypeHeader).toByteArray(),
                 QByteArray("application/json"));
        QCOMPARE(request.transferTimeout(), 5000);
        // The résumés go as an array of inputs, in their order.
        const QJsonObject body =
            QJsonDocument::fromJson(
                ollamaembedding::body(QStringLiteral("m"), {QStringLiteral("t"), QStringLiteral("u")}))
                .object();
        QCOMPARE(body, (QJsonObject{
                           {QStringLiteral("model"), QStringLiteral("m")},
                           {QStringLiteral("input"), QJsonArray{QStringLiteral("t"), QStringLiteral("u")}}}));

        // A sample reply with one vector of ten numbers; the second argument of parseReply is the
        // number of texts that were sent.
        QFile sample(QStringLiteral(QUENDA_FIXTURES_DIR "/ollama/embed-response-single.json"));
        QVERIFY(sample.open(QIODevice::ReadOnly));
        const auto vectors = ollamaembedding::parseReply(sample.readAll(), 1);
        QVERIFY(vectors);
        QCOMPARE(vectors->size(), std::size_t(1));
        QCOMPARE(vectors->front().size(), std::size_t(10));
        QCOMPARE(vectors->front().front(), 0.010071029f);

        const auto two = ollamaembedding::parseReply(R"({"model":"m","embeddings":[[1,2],[3,4]]})", 2);
        QVERIFY(two);
        // The second vector belongs to the second text: the order is all that ties a vector to its
        // text.
        QCOMPARE(two->at(1), (std::vector<float>{3, 4}));
        // As many vectors as texts, each of them usable, or nothing.
        QVERIFY(!ollamaembedding::parseReply(R"({"model":"m","embeddings":[[1,2],[3,4]]})", 3));
        QVERIFY(!ollamaembedding::parseReply(R"({"model":"m","embeddings":[[1,2]]})", 2));
        // One empty vector spoils the whole reply. Keeping the first alone would leave a text
        // without its vector.
        QVERIFY(!ollamaembedding::parseReply(R"({"model":"m","embeddings":[[1],[]]})", 2));
        QVERIFY(!ollamaembedding::parseReply(R"({"model":"m","embeddings":[]})", 1));
        QVERIFY(!ollamaembedding::parseReply(R"({"model":"m","embeddings":[[]]})", 1));
        QVERIFY(!ollamaembedding::parseReply(R"({"model":"m","embeddings":[["x"]]})", 1));
        // The vector is usable, but a reply that does not name its model is refused.
        QVERIFY(!ollamaembedding::parseReply(R"({"embeddings":[[1]]})", 1));
        QVERIFY(!ollamaembedding::parseReply(R"({"error":"model 'nosuch' not found"})", 1));
    }

    // The gender does not appear in the text, and the empty list of languages adds no line. The
    // technical skills come before the others, although JSONCVData holds them after. The text
    // decides the vector, so a change of wording or order makes new vectors differ from those
    // already stored.
    void embeddingTextIsComposed()
    {
        const JSONCVData cv{QStringLiteral("Femenino"),
                            {QStringLiteral("Liderazgo")},
                            {QStringLiteral("Photoshop"), QStringLiteral("Figma")},
                            {}};
        QCOMPARE(embeddingText(QStringLiteral("Diseñadora"), QStringLiteral("Diez años de oficio."),
                               cv.description()),
                 QStringLiteral("Profesión: Diseñadora\nResumen: Diez años de oficio.\n"
                                "Habilidades técnicas: Photoshop, Figma\nHabilidades blandas: Liderazgo"));
    }

    // The list copies stored CV data that needs no rewriting and decodes the rest; both
    // must give the records library's bytes.
    void listCVDataAsTheRecordsLibraryWritesIt_data()
    {
        QTest::addColumn<QString>("cvData");
        const auto description = [](const JSONCVData& cv) { return cv.description(); };
        // The records library's own form, the one that can be copied as it stands. The
        // hand-written rows further down differ from it and have to be rewritten.
        QTest::newRow("as stored") << description(
            JSONCVData{QStringLiteral("Masculino"),
                       {QStringLiteral("Liderazgo"), QStringLiteral("Empatía")},
                       {QStringLiteral("C++")},
                       {QStringLiteral("Español"), QStringLiteral("Inglés")}});
        QTest::newRow("empty lists") << description(JSONCVData{QStringLiteral("Femenino"), {}, {}, {}});
        // A list with one empty text is not an empty list: [""] must not turn into [].
        QTest::newRow("empty texts") << description(
            JSONCVData{QStringLiteral("Femenino"), {QString()}, {}, {QString()}});
        QTest::newRow("escapes") << description(
            JSONCVData{QStringLiteral("Femenino"), {QStringLiteral("a \"b\" \\ c\td")}, {}, {}});
        // Valid data with the members in another order and with spaces, as another program might
        // have stored it.
        QTest::newRow("other order and spacing") << QStringLiteral(
            R"({ "languages": ["Inglés"], "gender": "Femenino", "techSkills": [], "softSkills": ["x"] })");
        // Too few members here and one too many in the next row: having the known names in it is
        // not enough for a text to be copied.
        QTest::newRow("a member missing")
            << QStringLiteral(R"({"gender":"Femenino","softSkills":[],"techSkills":[]})");
        QTest::newRow("more members") << QStringLiteral(
            R"({"gender":"Femenino","softSkills":[],"techSkills":[],"languages":[],"x":1})");
    }

    void listCVDataAsTheRecordsLibraryWritesIt()
    {
        QFETCH(QString, cvData);
        QTemporaryDir dir;
        auto db = RecordDatabase::open(dir.filePath(QStringLiteral("cv.sqlite3")));
        SearchEngine search((*db)->path(), db->get(), {});
        const RecordsApi api(**db, search);
        // The record goes straight into the database, past RecordsApi::insert, which would refuse
        // some of these texts, such as the one without languages.
        QVERIFY((*db)->put(DBRecord{QStringLiteral("Ana"), QStringLiteral("Diseñadora"),
                                    QStringLiteral("a@x.com"), QStringLiteral("Resumen"),
                                    QStringLiteral("Carta"), cvData, std::nullopt}));
        // The right side decodes the stored records and writes them through the records library,
        // so it serves as the reference for the bytes.
        QCOMPARE(api.list().body, QueryResponse{*(*db)->list()}.toJsonBytes());
    }

    // The fast writers must give the records library's very bytes.
    void replyWriterMatchesTheRecordsLibrary()
    {
        // Gathers what JSON writers differ over: quotes and backslashes, control characters with
        // and without a short escape, 0x7f, which needs none, an emoji outside the 16-bit range,
        // and two halves of a surrogate pair kept apart by other text so that they do not form a
        // character.
        const QString tricky = QStringLiteral("quote \" backslash \\ tab\t line\n cr\r ") + QChar(0x01) +
                               QChar(0x1f) + QChar(0x7f) + QStringLiteral(" é ñ 😀 ") + QChar(0xD800) +
                               QStringLiteral(" end ") + QChar(0xDC00);
        QTemporaryDir dir;
        auto db = RecordDatabase::open(dir.filePath(QStringLiteral("r.sqlite3")));
        SearchEngine search((*db)->path(), db->get(), {});
        const RecordsApi api(**db, search);
        // Checked before the first record is put in: an empty list has its own form, with no
        // separators to get right.
        QCOMPARE(api.list().body, QueryResponse{}.toJsonBytes());
        const JSONCVData cv{tricky, {tricky, QString()}, {}, {QStringLiteral("Inglés")}};
        QVERIFY((*db)->put(DBRecord{tricky, QStringLiteral("Diseñadora"), QStringLiteral("a/b+c@x.com"),
                                    tricky, tricky, cv.description(), std::nullopt}));
        // The opposite of the record before: empty texts throughout, default CV data, and a file.
        QVERIFY((*db)->put(DBRecord{QString(), QString(), QString(), QString(), QString(),
                                    JSONCVData{}.description(), QByteArray("%PDF")}));
        QCOMPARE(api.list().body, QueryResponse{*(*db)->list()}.toJsonBytes());

        // Every byte value once, so that no byte of a file can be changed by the way it is
        // written.
        QByteArray allBytes;
        for (int b = 0; b < 256; ++b)
            allBytes.append(char(b));
        for (const std::optional<QByteArray>& file :
             {std::optional<QByteArray>(), std::optional<QByteArray>(QByteArray()),
              std::optional<QByteArray>(allBytes)})
            QCOMPARE(replywriter::fileReply(file), FileResponse{file}.toJsonBytes());
    }

    void insertValidation_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("mentions");
        const DBRecord good = sampleRecord(QStringLiteral("a@x.com"), QStringLiteral("Femenino"), {}, {});
        // Takes a valid record and changes one member, or removes it when the value is Undefined.
        // Each row is thus wrong in a single way, and the error can be held to naming it.
        auto with = [&good](const QString& key, const QJsonValue& value) {
            QJsonObject o = good.toJson();
            if (value.isUndefined())
                o.remove(key);
            else
                o.insert(key, value);
            return QJsonDocument(o).toJson(QJsonDocument::Compact);
        };
        QTest::newRow("not JSON") << QByteArray("name=x") << QStringLiteral("dataCorrupted");
        QTest::newRow("no e-mail") << with(QStringLiteral("email"), QJsonValue::Undefined)
                                   << QStringLiteral("email");
        QTest::newRow("letter not text")
            << with(QStringLiteral("invitationMail"), 3) << QStringLiteral("invitationMail");
        // CV data travels as text that holds JSON. The three rows from here on go one step further
        // each: not text, text that is not JSON, and JSON that is not an object.
        QTest::newRow("CV data as an object")
            << with(QStringLiteral("jsonCVData"),
                    QJsonObject{{QStringLiteral("gender"), QStringLiteral("x")}})
            << QStringLiteral("jsonCVData");
        QTest::newRow("CV data not JSON")
            << with(QStringLiteral("jsonCVData"), QStringLiteral("{gender")) << QStringLiteral("jsonCVData");
        QTest::newRow("CV data an array")
            << with(QStringLiteral("jsonCVData"), QStringLiteral("[]")) << QStringLiteral("JSON object");
        // Each list has to be there even when it is empty, so leaving out languages is an error
        // and not an empty list.
        QTest::newRow("CV data without languages")
            << with(QStringLiteral("jsonCVData"),
                    QStringLiteral("{\"gender\":\"Femenino\",\"softSkills\":[],\"techSkills\":[]}"))
            << QStringLiteral("languages");
        // The percent sign is not in the base64 alphabet. A lenient decoder would skip it and
        // store an empty file.
        QTest::newRow("file not base64")
            << with(QStringLiteral("file"), QStringLiteral("%%%")) << QStringLiteral("file");
    }

    void insertValidation()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, mentions);
        QTemporaryDir dir;
        auto db = RecordDatabase::open(dir.filePath(QStringLiteral("r.sqlite3")));
        SearchEngine search((*db)->path(), db->get(), {});
        const RecordsApi api(**db, search);
        const HttpReply reply = api.insert(body);
        QCOMPARE(reply.status, 400);
        const QString error = QJsonDocument::fromJson(reply.body).object().value(u"error").toString();
        QVERIFY2(error.contains(mentions), qPrintable(error));
        // The refusal has to come before anything is written: the database is still empty.
        QCOMPARE((*db)->list()->size(), 0);
    }

    void textThatIsNotUnicodeIsRefused_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QByteArray>("text"); // as written in the JSON body
        QTest::addColumn<bool>("stored");
        QTest::newRow("lone high surrogate") << QByteArray("email") << QByteArray("\\ud800@x.es") << false;
        QTest::newRow("lone low surrogate") << QByteArray("email") << QByteArray("\\udfff@x.es") << false;
        // Both halves of a pair are there but in the wrong order, so counting them is not enough;
        // a high half must come right before a low one.
        QTest::newRow("pair reversed") << QByteArray("email") << QByteArray("\\udc00\\ud800@x.es") << false;
        QTest::newRow("in the name") << QByteArray("name") << QByteArray("Ana \\ud800") << false;
        QTest::newRow("inside the CV data")
            << QByteArray("jsonCVData") << QByteArray("{\\\"name\\\": \\\"\\\\ud800\\\"}") << false;
        QTest::newRow("whole pair") << QByteArray("email") << QByteArray("\\ud83d\\ude00@x.es") << true;
        // A real question mark is ordinary text and must not be mistaken for a character that was
        // replaced in a conversion.
        QTest::newRow("question mark") << QByteArray("email") << QByteArray("?@x.es") << true;
    }

    void textThatIsNotUnicodeIsRefused()
    {
        QFETCH(QByteArray, field);
        QFETCH(QByteArray, text);
        QFETCH(bool, stored);
        QTemporaryDir dir;
        auto db = RecordDatabase::open(dir.filePath(QStringLiteral("u.sqlite3")));
        SearchEngine search((*db)->path(), db->get(), {});
        const RecordsApi api(**db, search);

        DBRecord record = sampleRecord(QStringLiteral("a@x.es"), QStringLiteral("Femenino"), {}, {});
        QJsonObject object = QJsonDocument::fromJson(record.toJsonBytes()).object();
        // The text is put in after the object has been written out: as a value of the object its
        // backslashes would be escaped, and the service would get the letters of the escape and
        // not the escape.
        object.insert(QString::fromLatin1(field), QStringLiteral("PLACEHOLDER"));
        const QByteArray body = QJsonDocument(object).toJson().replace("PLACEHOLDER", text);
        const HttpReply reply = api.insert(body);
        if (!stored) {
            QCOMPARE(reply.status, 400);
            QVERIFY(QJsonDocument::fromJson(reply.body).object().contains(u"error"));
            QCOMPARE(QString::fromUtf8(api.list().body).count(u"@x.es"), 0);
            return;
        }
        QCOMPARE(reply.status, 201);
        // The echo is what was stored, byte for byte of the text.
        const auto echoed = DBRecord::decode(reply.body);
        QVERIFY(echoed);
        // The same escape is decoded by Qt, inside an array because a JSON document here has to be
        // an array or an object.
        const QString expected = QJsonDocument::fromJson("[\"" + text + "\"]").array().first().toString();
        QCOMPARE(echoed->email, expected);
        QVERIFY(QString::fromUtf8(api.list().body).contains(expected));
        // The stored address finds the record again. The record has no file, and the answer is
        // still 200; 404 is for an address that is not there.
        QCOMPARE(api.file(expected).status, 200);
    }

    void damageIsNamedInTheLogAndTheReply()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("damaged.sqlite3"));
        {
            // The block closes the database before its file is overwritten. An open connection
            // could still hold good pages or write them back.
            auto db = RecordDatabase::open(path);
            QList<RecordDatabase::BulkRow> rows;
            for (int i = 0; i < 300; ++i)
                rows.append(
                    {sampleRecord(QStringLiteral("r%1@x.com").arg(i), QStringLiteral("Femenino"), {}, {}),
                     {},
                     {}});
            QVERIFY((*db)->putMany(rows));
        }
        // The schema page stays whole; the pages of the rows get garbage.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Makes sure that the 300 rows fill more than the first few pages, so that there are pages
        // of rows to spoil.
        QVERIFY(file.size() > 4 * RecordDatabase::pageSize);
        // Page 1 holds the file header and the schema. Left whole, it lets the open below succeed,
        // and the damage shows when the rows are read.
        file.seek(RecordDatabase::pageSize);
        file.write(QByteArray(int(file.size() - RecordDatabase::pageSize), '\x5a'));
        file.close();

        auto db = RecordDatabase::open(path);
        QVERIFY2(db, qPrintable(db ? QString() : db.error()));
        SearchEngine search(path, db->get(), {});
        const RecordsApi api(**db, search);
        // The capture starts after the open, so the lines counted at the end are those of the list
        // and the search.
        ConsoleCapture console;
        const HttpReply listed = api.list();
        QCOMPARE(listed.status, 500);
        const QString error = QJsonDocument::fromJson(listed.body).object().value(u"error").toString();
        QVERIFY2(error.contains(u"damaged") && error.contains(path), qPrintable(error));
        const HttpReply searched = api.search(R"({"sql":"select email from curriculums"})");
        // The query itself is right, so this is the server's error, 500, and not the 400 a bad
        // query gets.
        QCOMPARE(searched.status, 500);
        QVERIFY(QString::fromUtf8(searched.body).contains(u"damaged"));
        // Two calls failed and each has to leave a line with the database's path, so that the
        // operator knows which file to restore.
        QVERIFY2(console.lines().filter(path).size() >= 2, qPrintable(console.lines().join(u'\n')));
    }

    void connectionsAreFewAndKeptMoving()
    {
        // A handler that answers at once, or after 700 ms for /slow: longer than the idle time.
        HttpFront front(
            [](const HttpRequestData& request) {
                if (request.path == "/slow") {
                    QPromise<HttpReply> promise;
                    QFuture<HttpReply> future = promise.future();
                    promise.start();
                    // A QPromise cannot be copied, so it moves into a shared pointer that the
                    // timer's function can hold. That also keeps it alive until the result is set;
                    // a promise destroyed early would cancel its future.
                    QTimer::singleShot(700, [p = std::make_shared<QPromise<HttpReply>>(std::move(promise))] {
                        p->addResult(HttpReply::json(200, "{}"));
                        p->finish();
                    });
                    return future;
                }
                return QtFuture::makeReadyFuture(HttpReply::json(200, "{}"));
            },
            1024);
        // Four connections at a time and 300 ms of idle time. The counts and waits below follow
        // from these two numbers.
        front.setConnectionLimits(4, 300);
        front.setHeldLimits(4, 300);
        const auto port = front.listen(QHostAddress::LocalHost, 0);
        QVERIFY(port);
        // The system completes a connection before the front, which lives in this same thread,
        // gets to accept it, so the blocking waitForConnected comes back.
        auto open = [&](const QByteArray& bytes) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QHostAddress::LocalHost, *port);
            socket->waitForConnected(2000);
            socket->write(bytes);
            return socket;
        };
        // Waits with the event loop running, which the front needs to notice the idle time and
        // close the connection.
        auto closes = [](QTcpSocket& socket, int withinMs) {
            return QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; },
                                   withinMs);
        };

        // Silent, stalled in the headers, stalled in the body, idle after a reply.
        auto silent = open({});
        auto inHeaders = open("GET /x HTTP/1.1\r\nHo");
        // Five of the ten bytes announced: the request stays unfinished, and its handler is not
        // called.
        auto inBody = open("POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n12345");
        auto afterReply = open("GET /x HTTP/1.1\r\nHost: x\r\n\r\n");
        // Once this last of the four has its reply, the front has had its turn with the three
        // opened before it, so the slots are really taken.
        QVERIFY(QTest::qWaitFor([&] { return afterReply->bytesAvailable() > 0; }, 2000));
        // Every slot is taken: the longest of those that have not shown a request yet
        // makes room, with nothing written to it.
        auto fifth = open("GET /x HTTP/1.1\r\nHost: x\r\n\r\n");
        // The silent connection is the oldest of those without a whole request, which is why it
        // goes and the others stay for now.
        QVERIFY(closes(*silent, 2000));
        QCOMPARE(silent->readAll(), QByteArray());
        QVERIFY(QTest::qWaitFor([&] { return fifth->bytesAvailable() > 0; }, 2000));
        QVERIFY(fifth->readAll().startsWith("HTTP/1.1 200 "));
        for (QTcpSocket* socket : {inHeaders.get(), inBody.get(), afterReply.get(), fifth.get()})
            QVERIFY(closes(*socket, 2000));
        QVERIFY(afterReply->readAll().startsWith("HTTP/1.1 200 "));

        // Taken by requests under way, the slots are full: one more is turned away.
        std::vector<std::unique_ptr<QTcpSocket>> busy;
        // The handler holds each of these for 700 ms, so for that time no slot can be freed.
        for (int i = 0; i < 4; ++i)
            busy.push_back(open("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n"));
        // Long enough for the four requests to reach the handler and short enough that none has
        // been answered yet.
        QTest::qWait(100);
        auto turnedAway = open("GET /x HTTP/1.1\r\nHost: x\r\n\r\n");
        QVERIFY(closes(*turnedAway, 2000));
        QVERIFY2(turnedAway->readAll().startsWith("HTTP/1.1 503 "), "no 503");
        // About 700 ms for the answer and 300 ms of idle time after it, so three seconds leave
        // room for a slow machine.
        for (const auto& socket : busy)
            QVERIFY(closes(*socket, 3000));

        // A reply that takes longer than the idle time is waited for.
        auto slow = open("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n");
        QByteArray answer;
        // The reply may come in several pieces, so they are gathered until the body's end shows or
        // the connection closes. A close before the answer would fail the check below.
        QVERIFY(QTest::qWaitFor(
            [&] {
                answer += slow->readAll();
                return answer.endsWith("{}") || slow->state() == QAbstractSocket::UnconnectedState;
            },
            3000));
        answer += slow->readAll();
        QVERIFY2(answer.startsWith("HTTP/1.1 200 "), answer.constData());
    }

    // The token is checked at the headers: a request without it is answered 401 and
    // closed before its body is read, and the handler never sees it. The bodies of
    // those with it share one budget: past it, a new one gets 503 until room is made.
    void tokensAtTheHeadsAndOneBudgetForBodies()
    {
        int handled = 0;
        HttpFront front(
            [&handled](const HttpRequestData& request) {
                ++handled;
                return QtFuture::makeReadyFuture(
                    HttpReply::json(200, QByteArray::number(request.body.size())));
            },
            1 << 20);
        // No delays here: those are refusalsWaitLonger's.
        FailureThrottle::Limits noDelay;
        // A first delay of 0 stays 0 when doubled, so the second wrong request below is judged at
        // once like the first.
        noDelay.first = std::chrono::milliseconds(0);
        AccessGate gate(AccessTokens({QByteArray(serviceToken)}), noDelay);
        front.setAccessGate(&gate);
        front.setBodyBudget(1000);
        const auto port = front.listen(QHostAddress::LocalHost, 0);
        QVERIFY(port);
        auto open = [&](const QByteArray& bytes) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QHostAddress::LocalHost, *port);
            socket->waitForConnected(2000);
            socket->write(bytes);
            return socket;
        };
        // Gathers a reply until it ends as expected, the connection closes or three seconds pass.
        // The caller checks what came, so the result of the wait is not needed.
        auto answer = [](QTcpSocket& socket, const QByteArray& ending) -> QByteArray {
            QByteArray got;
            (void)QTest::qWaitFor(
                [&] {
                    got += socket.readAll();
                    return got.endsWith(ending) || socket.state() == QAbstractSocket::UnconnectedState;
                },
                3000);
            got += socket.readAll();
            return got;
        };
        const QByteArray withToken = QByteArray("Authorization: Bearer ") + serviceToken + "\r\n";
        // Writes the head alone. The body is added by the caller, who can send less of it than the
        // length announces.
        const auto post = [](const QByteArray& headers, int length) -> QByteArray {
            return "POST /x HTTP/1.1\r\nHost: x\r\n" + headers +
                   "Content-Length: " + QByteArray::number(length) + "\r\n\r\n";
        };

        for (const QByteArray& wrong :
             {QByteArray(), QByteArray("Authorization: Bearer not-the-token-0123\r\n")}) {
            // 900 bytes are announced and 300 sent. A server that waited for the whole body would
            // not answer at all here.
            auto stranger = open(post(wrong, 900) + QByteArray(300, 'a'));
            const QByteArray got = answer(*stranger, "}");
            QVERIFY2(got.startsWith("HTTP/1.1 401 "), got.constData());
            QVERIFY(got.contains("WWW-Authenticate: Bearer realm=\"quenda-records\""));
            // The rules for bearer tokens keep the error code for a token that was sent and is
            // wrong; a request without one gets the bare challenge.
            QCOMPARE(got.contains("invalid_token"), !wrong.isEmpty());
            QVERIFY(got.contains("Connection: close"));
            QVERIFY(QTest::qWaitFor([&] { return stranger->state() == QAbstractSocket::UnconnectedState; },
                                    4000));
        }
        QCOMPARE(handled, 0);

        // One body of 600 on its way holds 600 of the 1000.
        auto first = open(post(withToken, 600) + QByteArray(100, 'a'));
        // Gives the front time to read the first head, so that its 600 bytes are booked before the
        // second request comes.
        QTest::qWait(100);
        // 600 and 600 make 1,200, over the 1,000. The first request has sent just 100 bytes so
        // far, so it is the announced length that counts, and the refusal needs no body.
        auto second = open(post(withToken, 600));
        const QByteArray refused = answer(*second, "}");
        QVERIFY2(refused.startsWith("HTTP/1.1 503 "), refused.constData());
        QVERIFY(refused.contains("Retry-After: 1"));
        // Small ones still fit, and once the first has arrived whole there is room again.
        auto small = open(post(withToken, 300) + QByteArray(300, 'b'));
        QVERIFY(answer(*small, "300").endsWith("300"));
        // The missing 500 bytes complete the first body. Its answer gives the size the handler
        // saw, 600, which shows that the wait cost none of it.
        first->write(QByteArray(500, 'a'));
        QVERIFY(answer(*first, "600").endsWith("600"));
        // Another 600 would not fit if the first or the small body were still booked.
        auto third = open(post(withToken, 600) + QByteArray(600, 'c'));
        QVERIFY(answer(*third, "600").endsWith("600"));
        // The small one, the first and the third; the refused one and the two strangers did not
        // reach the handler.
        QCOMPARE(handled, 3);
    }

    // A token holder on the machine of a guesser waits out the guesser's delay like
    // everyone there; meanwhile the guesser's flood of connections, silent or with
    // wrong tokens, neither pushes the holder's request out nor queues up before it:
    // past a few waiting heads an address's further ones are answered 503 at once.
    void guessersOnTheSameMachineLeaveTokenHoldersIn()
    {
        HttpFront front(
            [](const HttpRequestData&) { return QtFuture::makeReadyFuture(HttpReply::json(200, "{}")); },
            1024);
        FailureThrottle::Limits limits;
        // The first delay is also the longest, so it stays at 300 ms however many guesses come,
        // and the holder's wait can be foreseen.
        limits.first = std::chrono::milliseconds(300);
        limits.max = limits.first;
        AccessGate gate(AccessTokens({QByteArray(serviceToken)}), limits);
        front.setAccessGate(&gate);
        // At most 16 connections are held here, far fewer than the flood of 100 opened below, so
        // most of the flood cannot simply be kept.
        front.setHeldLimits(16, 3'000);
        const auto port = front.listen(QHostAddress::LocalHost, 0);
        QVERIFY(port);
        int opened = 0;
        auto open = [&](const QByteArray& bytes) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->bind(QHostAddress(QStringLiteral("127.0.1.%1").arg(1 + opened++ % 250)));
            socket->connectToHost(QHostAddress::LocalHost, *port);
            QTcpSocket* raw = socket.get();
            // Writing when the connection is made, not after a blocking wait, lets the whole flood
            // be opened before the event loop runs again. The socket is also the context of the
            // function, so one destroyed early is not written to.
            connect(raw, &QTcpSocket::connected, raw, [raw, bytes] { raw->write(bytes); });
            return socket;
        };
        auto answer = [](QTcpSocket& socket) -> QByteArray {
            QByteArray got;
            (void)QTest::qWaitFor(
                [&] {
                    got += socket.readAll();
                    return got.endsWith("}") || socket.state() == QAbstractSocket::UnconnectedState;
                },
                5'000);
            return got + socket.readAll();
        };
        const auto get = [](const QByteArray& token) -> QByteArray {
            return "GET /x HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token + "\r\n\r\n";
        };
        // The first guess meets no delay and gets its 401; it is this refusal that makes the next
        // ones wait.
        QVERIFY(answer(*open(get("guess-0-0123456789abcdef"))).startsWith("HTTP/1.1 401 "));

        // Every further head from this machine now waits 300 ms before its check.
        auto holder = open(get(serviceToken));
        // Lets the holder's head arrive ahead of the flood, so that it has a turn for the flood to
        // push out.
        QTest::qWait(50);
        std::vector<std::unique_ptr<QTcpSocket>> flood;
        // Odd numbers send a wrong token and even ones nothing at all: the first kind competes for
        // turns, the second for connections.
        for (int i = 0; i < 100; ++i)
            flood.push_back(
                open(i % 2 ? get("guess-" + QByteArray::number(i) + "-0123456789abcdef") : QByteArray()));
        QElapsedTimer clock;
        clock.start();
        const QByteArray got = answer(*holder);
        QVERIFY2(got.startsWith("HTTP/1.1 200 "), got.constData());
        // In its turn, well before the client's own wait (5 s) would give up; a busy parallel
        // test run has delayed it past 3 s.
        QVERIFY2(clock.elapsed() < 4'500, qPrintable(QString::number(clock.elapsed())));
        // Closes the flood, so that the second half counts its own connections and not leftovers.
        flood.clear();

        // A few heads wait their turns; the address's next ones are told when to come back.
        QVERIFY(answer(*open(get("guess-1-0123456789abcdef"))).startsWith("HTTP/1.1 401 "));
        std::vector<std::unique_ptr<QTcpSocket>> guesses;
        for (int i = 0; i < 10; ++i)
            guesses.push_back(open(get("guess-again-" + QByteArray::number(i) + "-0123456789abcdef")));
        int turnedAway = 0;
        // Each guess gets one of two answers: 401 after its wait, or 503 at once because too many
        // heads of its address were waiting. A connection closed without a reply would fail here.
        for (const auto& socket : guesses) {
            const QByteArray got = answer(*socket);
            QVERIFY2(got.startsWith("HTTP/1.1 401 ") || got.startsWith("HTTP/1.1 503 "), got.constData());
            if (got.startsWith("HTTP/1.1 503 ")) {
                QVERIFY(got.contains("\r\nRetry-After: 1\r\n"));
                ++turnedAway;
            }
        }
        // The heads that fit into the queue are checked and the rest turned away. The number is
        // taken from the limit itself, which has to stay below ten for this to test anything.
        QCOMPARE(turnedAway, 10 - GuardedTcpServer::maxWaitingPerAddress);
    }

    // A long answer goes out as it is read: the same bytes as the reply made whole; a
    // short one and every refusal are the same replies as ever, with no stream.
    void longSearchRepliesAreTheWholeOnes()
    {
        QTemporaryDir dir;
        // 300 rows of 20,000 bytes make some 6 MB: more than is made whole by default, and more
        // than the 5 MiB budget set at the end.
        const auto db = longDatabase(dir.filePath(QStringLiteral("l.sqlite3")), 300, 20000);
        SearchEngine::Limits wholeLimits;
        // Raising the size made whole to the largest reply allowed turns streaming off, which
        // gives the reference to compare with.
        wholeLimits.maxWholeReplyBytes = wholeLimits.maxReplyBytes;
        SearchEngine whole(db->path(), db.get(), wholeLimits);
        SearchEngine streaming(db->path(), db.get(), {});
        const RecordsApi wholeApi(*db, whole);
        const RecordsApi api(*db, streaming);

        const QByteArray body =
            QJsonDocument(QJsonObject{{QStringLiteral("sql"), structuredQuery()}}).toJson();
        const HttpReply expected = wholeApi.search(body);
        QCOMPARE(expected.status, 200);
        QVERIFY(!expected.stream);
        HttpReply streamed = api.search(body);
        QCOMPARE(streamed.status, 200);
        QVERIFY(streamed.stream);
        QVERIFY(streamed.body.isEmpty());
        // next() adds a piece to the body at each call until it returns false. That alone does not
        // say whether the reply is complete, so failed() is asked after it.
        while (streamed.stream->next(streamed.body)) {
        }
        QVERIFY(!streamed.stream->failed());
        QCOMPARE(streamed.body.size(), expected.body.size());
        QVERIFY(streamed.body == expected.body);
        QCOMPARE(QJsonDocument::fromJson(streamed.body).object().value(u"result").toArray().size(), 300);

        const HttpReply small = api.search(R"({"sql":"select email from curriculums limit 2"})");
        QVERIFY(!small.stream);
        // A reply of two rows is made whole by both engines, so the bodies can be compared
        // directly.
        QCOMPARE(small.body, wholeApi.search(R"({"sql":"select email from curriculums limit 2"})").body);

        // Past the size made whole and then past the budget: refused before any header.
        SearchEngine::Limits tight;
        // 5 * 1024 * 1024 is 5,242,880, the number in the message. The budget has to be checked
        // before the stream starts, as the status could no longer be changed to 400 once the
        // headers were out.
        tight.maxReplyBytes = 5 * 1024 * 1024;
        SearchEngine budgeted(db->path(), db.get(), tight);
        const HttpReply refused = RecordsApi(*db, budgeted).search(body);
        QCOMPARE(refused.status, 400);
        QVERIFY(!refused.stream);
        const QString error = QJsonDocument::fromJson(refused.body).object().value(u"error").toString();
        QVERIFY2(error.contains(u"larger than 5242880 bytes"), qPrintable(error));
    }

    // A streamed reply holds a snapshot of the database: it lets go of it when its client
    // leaves, and cuts the connection of one that stops reading at the time limit.
    void streamedSearchRepliesEndWithTheirClient_data()
    {
        QTest::addColumn<bool>("leaves");
        QTest::addColumn<int>("timeLimitMs");
        // With a limit of 30 seconds, the release expected within 5 at the end of the test can
        // come from the client's leaving and not from the time running out.
        QTest::newRow("client leaves") << true << 30000;
        // Time enough to count the answer first, even in a slow build.
        QTest::newRow("client stops reading") << false << 6000;
    }

    void streamedSearchRepliesEndWithTheirClient()
    {
        QFETCH(bool, leaves);
        QFETCH(int, timeLimitMs);
        QTemporaryDir dir;
        // 40 MB of answer: more than the socket buffers and the unsent bytes allowed take.
        const auto db = longDatabase(dir.filePath(QStringLiteral("l.sqlite3")), 1000, 40000);
        SearchEngine::Limits limits;
        limits.timeLimit = std::chrono::milliseconds(timeLimitMs);
        SearchEngine search(db->path(), db.get(), limits);
        const RecordsApi api(*db, search);
        HttpFront front(
            [&api](const HttpRequestData& request) {
                // The search runs in a pool thread, so the event loop stays free to send. The body
                // is copied into the function because the request belongs to the caller and may be
                // gone by then.
                return QtConcurrent::run([&api, body = request.body] { return api.search(body); });
            },
            1024 * 1024);
        const auto port = front.listen(QHostAddress::LocalHost, 0);
        QVERIFY(port);
        ConsoleCapture console;

        QTcpSocket client;
        // With a read buffer of 4 KB the socket stops taking data from the system. The buffers on
        // both sides fill up and the server can send no more.
        if (!leaves)
            client.setReadBufferSize(4096);
        client.connectToHost(QHostAddress::LocalHost, *port);
        QVERIFY(client.waitForConnected(2000));
        const QByteArray body =
            QJsonDocument(QJsonObject{{QStringLiteral("sql"), structuredQuery()}}).toJson();
        client.write("POST /curriculums/search HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                     QByteArray::number(body.size()) + "\r\n\r\n" + body);
        QByteArray received;
        QElapsedTimer clock;
        clock.start();
        if (leaves) {
            // More than 1 MB has come and most of the 40 is still to come, so the client leaves in
            // the middle of the stream.
            QVERIFY(QTest::qWaitFor(
                [&] {
                    received += client.readAll();
                    return received.size() > 1024 * 1024;
                },
                10000));
            QVERIFY(received.startsWith("HTTP/1.1 200 "));
            QVERIFY(received.contains("Transfer-Encoding: chunked"));
            client.abort();
        } else {
            QVERIFY(QTest::qWaitFor(
                [&] {
                    return console.lines().filter(QStringLiteral("search reply was cut short")).size() == 1;
                },
                timeLimitMs + 10000));
            // The cut must come from the time limit and not earlier from the client's slowness.
            // The 100 ms allow for the two clocks not starting together.
            QVERIFY2(clock.elapsed() >= timeLimitMs - 100, qPrintable(QString::number(clock.elapsed())));
            QVERIFY2(console.lines().filter(u"cut short").first().contains(u"ran longer than"),
                     qPrintable(console.lines().join(u'\n')));
            // 0 means no limit: the client now reads what was sent before the cut, and then sees
            // the connection close.
            client.setReadBufferSize(0);
            QVERIFY(QTest::qWaitFor(
                [&] {
                    received += client.readAll();
                    return client.state() == QAbstractSocket::UnconnectedState;
                },
                5000));
            received += client.readAll();
            QVERIFY(received.startsWith("HTTP/1.1 200 "));
            // A chunked reply ends with a chunk of size 0. The status 200 had gone out long
            // before, so its absence is how the client can tell that the answer is not whole.
            QVERIFY(!received.endsWith("0\r\n\r\n"));
        }
        // The checkpoint's wait ends at once, long before the time limit.
        std::atomic_bool through{false};
        QElapsedTimer waited;
        waited.start();
        // runWithoutSearches blocks while a search holds its snapshot. It runs in a thread of its
        // own because the event loop here has to go on, so that the front can notice the end of
        // the connection and let the stream go.
        std::thread checkpoint([&] { search.runWithoutSearches([&] { through = true; }); });
        const bool done = QTest::qWaitFor([&] { return through.load(); }, 5000);
        // The thread uses this function's variables by reference, so it is joined before the check
        // below, which may return early.
        checkpoint.join();
        QVERIFY2(done && waited.elapsed() < 5000, qPrintable(QString::number(waited.elapsed())));
    }

    // Every status the service writes has its own reason phrase on the status line.
    void reasonPhrases_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("phrase");
        // A status added to the service needs its row here as well, or its phrase goes unchecked.
        const QList<std::pair<int, QByteArray>> statuses = {
            {200, "OK"},
            {201, "Created"},
            {204, "No Content"},
            {400, "Bad Request"},
            {401, "Unauthorized"},
            {404, "Not Found"},
            {405, "Method Not Allowed"},
            {413, "Payload Too Large"},
            {500, "Internal Server Error"},
            {503, "Service Unavailable"},
        };
        for (const auto& [status, phrase] : statuses)
            QTest::newRow(QByteArray::number(status).constData()) << status << phrase;
    }

    void reasonPhrases()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, phrase);
        QCOMPARE(httpReasonPhrase(status), phrase);
    }

    void replies()
    {
        QTemporaryDir dir;
        auto db = RecordDatabase::open(dir.filePath(QStringLiteral("r.sqlite3")));
        SearchEngine::Limits limits;
        // Short, for the slow query at the end; the other queries here touch at most one row.
        limits.timeLimit = std::chrono::milliseconds(100);
        SearchEngine search((*db)->path(), db->get(), limits);
        const RecordsApi api(**db, search);

        DBRecord record = sampleRecord(QStringLiteral("a@x.com"), QStringLiteral("Femenino"), {}, {});
        record.file = QByteArray("%PDF-1.4 bytes");
        const HttpReply inserted = api.insert(record.toJsonBytes());
        QCOMPARE(inserted.status, 201);
        // The reply carries the stored record, file included, so decoding it has to give back an
        // equal one.
        QCOMPARE(*DBRecord::decode(inserted.body), record);

        QCOMPARE(api.file(QStringLiteral("a@x.com")).body,
                 QByteArray(FileResponse{record.file}.toJsonBytes()));
        QCOMPARE(api.file(QStringLiteral("b@x.com")).status, 404);
        // The body is valid JSON but has no "sql" member, so it is refused before any query runs.
        QCOMPARE(api.search(R"({"query":"select 1"})").status, 400);
        const QJsonObject searched =
            QJsonDocument::fromJson(api.search(R"({"sql":"select email, 7 as score from curriculums"})").body)
                .object();
        // The reply repeats the query as it was sent, beside its result.
        QCOMPARE(searched.value(u"sql").toString(),
                 QStringLiteral("select email, 7 as score from curriculums"));
        // A computed column passes through under the name the query gave it.
        QCOMPARE(searched.value(u"result").toArray().first().toObject().value(u"score").toInt(), 7);

        QCOMPARE(api.remove(QStringLiteral("a@x.com")).status, 204);
        // The second removal finds nothing, which also proves that the first one deleted the
        // record.
        QCOMPARE(api.remove(QStringLiteral("a@x.com")).status, 404);

        // A query past the time limit is stopped and answered 400.
        QList<RecordDatabase::BulkRow> rows;
        for (int i = 0; i < 40; ++i)
            rows.append({sampleRecord(QStringLiteral("r%1@x.com").arg(i), QStringLiteral("Femenino"), {}, {}),
                         {},
                         {}});
        QVERIFY((*db)->putMany(rows));
        // Five copies of a table of 40 rows make 40 to the fifth power, 102,400,000 combinations
        // to count, far more than 100 ms allow.
        const HttpReply slow = api.search(
            R"({"sql":"select count(*) as n from curriculums a, curriculums b, curriculums c, curriculums d, curriculums e"})");
        // 400 and not 500: the query asked for too much, and the service itself is in order.
        QCOMPARE(slow.status, 400);
        QVERIFY(
            QJsonDocument::fromJson(slow.body).object().value(u"error").toString().contains(u"ran longer"));
    }
};

// The main function creates a QCoreApplication: the sockets and timers here need an event loop,
// but no display.
QTEST_GUILESS_MAIN(TestHttpParts)
#include "tst_httpparts.moc"
