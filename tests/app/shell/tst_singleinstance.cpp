// The one-instance socket between launches, each launch an object here; the real
// program is run twice in tst_startup.
#include "app/shell/singleinstance.h"
#include "consolecapture.h"

#include <cstring>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

// Runs both sides of the hand-over inside one process, on a real Unix socket in a temporary
// folder. A typical test starts a SingleInstance on the shared path, waits until it reports
// becamePrimary, then lets a second launch or a hand-made client talk to it and reads the outcome
// from the signals. Those signals arrive through the event loop, so the spies are attached before
// start and the results are awaited with the QTRY macros. Other tests put a raw socket, a held
// lock file or a plain local server in the place of one side.
class TestSingleInstance : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void secondLaunchHandsOver_data();
    void secondLaunchHandsOver();
    void socketIsTheUsersAlone();
    void staleSocketIsReplaced();
    void launchesAtOnceMakeOneInstance();
    void strangeMessagesAreIgnored_data();
    void strangeMessagesAreIgnored();
    void floodOfSilentConnectionsLeavesItListening();

private:
    // The file name has to equal the one defaultSocketPath uses, because socketIsTheUsersAlone
    // compares the two paths.
    QString path() const { return dir->filePath(QStringLiteral("quenda.socket")); }
    std::unique_ptr<QTemporaryDir> dir;
};

// Qt Test calls this before each test function and again before each data row. Replacing the
// pointer deletes the previous folder with its socket and lock file, so no row meets what an
// earlier one left behind.
void TestSingleInstance::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

void TestSingleInstance::secondLaunchHandsOver_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("received");
    QTest::newRow("no résumé") << QStringList{} << QStringList{};
    QTest::newRow("absolute") << QStringList{"/home/ana/cv.pdf"} << QStringList{"/home/ana/cv.pdf"};
    QTest::newRow("several, in their order")
        << QStringList{"/home/ana/cv.pdf", "/home/ana/otro cv.pdf", "/home/ana/a.pdf"}
        << QStringList{"/home/ana/cv.pdf", "/home/ana/otro cv.pdf", "/home/ana/a.pdf"};
    // The expected path is worked out from this process's current folder, which is also the
    // sender's, as both launches live in the same process.
    QTest::newRow("relative, made absolute by the sender")
        << QStringList{"cartas/Currículum Ñ.pdf"}
        << QStringList{QDir::current().absoluteFilePath("cartas/Currículum Ñ.pdf")};
    // Messages are split into lines, so a raw line end would cut this name in two; it has to
    // travel encoded and come back unchanged.
    QTest::newRow("a line end in the name")
        << QStringList{"/home/ana/cv\nnuevo.pdf"} << QStringList{"/home/ana/cv\nnuevo.pdf"};
}

void TestSingleInstance::secondLaunchHandsOver()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, received);
    SingleInstance first(path());
    QSignalSpy primary(&first, &SingleInstance::becamePrimary);
    QSignalSpy asked(&first, &SingleInstance::activationRequested);
    first.start({});
    QCOMPARE(primary.size(), 0); // decided on the event loop, never in start
    QTRY_COMPARE(primary.size(), 1);
    QVERIFY(first.isListening());

    SingleInstance second(path());
    QSignalSpy secondPrimary(&second, &SingleInstance::becamePrimary);
    QSignalSpy handedOver(&second, &SingleInstance::handedOver);
    second.start(files);
    QTRY_COMPARE(handedOver.size(), 1);
    QTRY_COMPARE(asked.size(), 1);
    QCOMPARE(asked.at(0).at(0).toStringList(), received);
    QCOMPARE(secondPrimary.size(), 0);
    QVERIFY(!second.isListening());
    // The waits above stop as soon as a count reaches 1. This extra turn of the event loop gives a
    // duplicate signal time to show up before the counts are checked again.
    QTest::qWait(20);
    QCOMPARE(primary.size(), 1);
    QCOMPARE(asked.size(), 1);
}

void TestSingleInstance::socketIsTheUsersAlone()
{
    SingleInstance first(path());
    QSignalSpy primary(&first, &SingleInstance::becamePrimary);
    first.start({});
    QTRY_COMPARE(primary.size(), 1);
    const QFileInfo socket(path());
    QVERIFY(socket.exists());
    QCOMPARE(socket.ownerId(), uint(::getuid()));
    // Owner bits are left out of the mask: modes 0600 and 0700 both pass, while 0660 fails on the
    // two group bits.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    QCOMPARE(socket.permissions() & others, QFile::Permissions());
    // The default place is the user's runtime folder.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    // This changes the whole process's environment, hence the saved value: it is put back
    // afterwards, or the variable is removed if it was not set before.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir->path()));
    QCOMPARE(SingleInstance::defaultSocketPath(), path());
    if (runtime.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", runtime);
}

// A crashed instance leaves its socket file behind, with nobody listening on it.
void TestSingleInstance::staleSocketIsReplaced()
{
    const QByteArray name = QFile::encodeName(path());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, so that a terminating zero still fits; the zeroed structure already supplies
    // it.
    QVERIFY(size_t(name.size()) < sizeof address.sun_path);
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    // Binding creates the socket file and closing the descriptor does not remove it. As listen is
    // never called, a connection to it is refused although the file exists.
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    QVERIFY(QFileInfo::exists(path()));

    ConsoleCapture console;
    SingleInstance launch(path());
    QSignalSpy primary(&launch, &SingleInstance::becamePrimary);
    QSignalSpy handedOver(&launch, &SingleInstance::handedOver);
    launch.start({QStringLiteral("/tmp/cv.pdf")});
    QTRY_COMPARE(primary.size(), 1);
    QCOMPARE(handedOver.size(), 0);
    QVERIFY(launch.isListening());
    QVERIFY(console.lines().isEmpty());

    // And it is reachable again.
    SingleInstance next(path());
    QSignalSpy nextHandedOver(&next, &SingleInstance::handedOver);
    next.start({});
    QTRY_COMPARE(nextHandedOver.size(), 1);
}

// Another launch holds the lock and is about to listen: this one neither clears its
// socket nor listens itself, but waits for it and hands over.
void TestSingleInstance::launchesAtOnceMakeOneInstance()
{
    // The name must match the lock the launch itself takes; with any other name the launch would
    // not be held back and would become primary.
    QLockFile starting(path() + QStringLiteral(".lock"));
    QVERIFY(starting.tryLock(0));
    SingleInstance launch(path());
    QSignalSpy primary(&launch, &SingleInstance::becamePrimary);
    QSignalSpy handedOver(&launch, &SingleInstance::handedOver);
    launch.start({QStringLiteral("/home/ana/cv.pdf")});
    // Neither signal may come in this time, and no socket file may appear: the launch has to keep
    // waiting, not settle for either role.
    QTest::qWait(250);
    QCOMPARE(primary.size(), 0);
    QCOMPARE(handedOver.size(), 0);
    QVERIFY(!QFileInfo::exists(path()));

    QLocalServer other;
    QVERIFY(other.listen(path()));
    QByteArray received;
    connect(&other, &QLocalServer::newConnection, this, [&] {
        QLocalSocket* socket = other.nextPendingConnection();
        // The stream may deliver the message in several pieces, so they are added up.
        connect(socket, &QLocalSocket::readyRead, this,
                [&received, socket] { received += socket->readAll(); });
    });
    QTRY_COMPARE(handedOver.size(), 1);
    // The format on the wire is a header line, then the file as a URL on a line of its own, each
    // closed by a line end.
    QTRY_COMPARE(received, QByteArray("quenda-open 1\nfile:///home/ana/cv.pdf\n"));
    QCOMPARE(primary.size(), 0);

    // Two real launches at once: one runs, the other hands over to it.
    other.close();
    // While this lock is held neither of the next two launches could become primary.
    starting.unlock();
    SingleInstance a(path()), b(path());
    QSignalSpy aPrimary(&a, &SingleInstance::becamePrimary), bPrimary(&b, &SingleInstance::becamePrimary);
    QSignalSpy aHanded(&a, &SingleInstance::handedOver), bHanded(&b, &SingleInstance::handedOver);
    a.start({});
    b.start({});
    // The sum only says that two outcomes have come; two primaries or two hand-overs would also
    // give 2. The next comparison rules both out.
    QTRY_COMPARE(aPrimary.size() + aHanded.size() + bPrimary.size() + bHanded.size(), 2);
    QCOMPARE(aPrimary.size() + bPrimary.size(), 1);
    QVERIFY(a.isListening() != b.isListening());
}

void TestSingleInstance::strangeMessagesAreIgnored_data()
{
    QTest::addColumn<QByteArray>("message");
    // Whether activationRequested is expected at all. A message with a valid header still asks for
    // activation when its file entry is dropped, and then the list is empty.
    QTest::addColumn<bool>("asks");
    QTest::addColumn<QString>("file");
    QTest::newRow("another program") << QByteArray("hello\n/etc/passwd\n") << false << QString();
    // Decoding turns %C3%AD into í and %0A into a line end.
    QTest::newRow("a file URL") << QByteArray("quenda-open 1\nfile:///home/ana/Curr%C3%ADculum%0A2.pdf\n")
                                << true << QString::fromUtf8("/home/ana/Currículum\n2.pdf");
    QTest::newRow("a bare path dropped")
        << QByteArray("quenda-open 1\n/home/ana/cv.pdf\n") << true << QString();
    QTest::newRow("relative URL dropped") << QByteArray("quenda-open 1\nfile:cv.pdf\n") << true << QString();
    QTest::newRow("another scheme dropped")
        << QByteArray("quenda-open 1\nhttps://example.com/cv.pdf\n") << true << QString();
    // The header line takes 14 bytes, the slash and the final line end one each, so the message is
    // 16 bytes over the maximum.
    QTest::newRow("too long") << QByteArray("quenda-open 1\n/") +
                                     QByteArray(SingleInstance::maximumMessageSize, 'a') + "\n"
                              << false << QString();
    // Without the closing line end the path may be incomplete, so the whole message is ignored,
    // not just this entry.
    QTest::newRow("cut short") << QByteArray("quenda-open 1\nfile:///home/ana/cv.pdf") << false << QString();
}

void TestSingleInstance::strangeMessagesAreIgnored()
{
    QFETCH(QByteArray, message);
    QFETCH(bool, asks);
    QFETCH(QString, file);
    SingleInstance first(path());
    QSignalSpy primary(&first, &SingleInstance::becamePrimary);
    QSignalSpy asked(&first, &SingleInstance::activationRequested);
    first.start({});
    QTRY_COMPARE(primary.size(), 1);

    QLocalSocket socket;
    socket.connectToServer(path());
    QTRY_COMPARE(socket.state(), QLocalSocket::ConnectedState);
    socket.write(message);
    // Closing waits until the pending bytes are written, so reaching the unconnected state below
    // means the message has left.
    socket.disconnectFromServer();
    QTRY_COMPARE(socket.state(), QLocalSocket::UnconnectedState);
    if (asks) {
        QTRY_COMPARE(asked.size(), 1);
        // On an empty list value(0) gives an empty string, which is what the rows with a dropped
        // entry expect.
        QCOMPARE(asked.at(0).at(0).toStringList().value(0), file);
    } else {
        // A signal that must not come cannot be waited for, so the listener just gets time to
        // misread the message.
        QTest::qWait(50);
        QCOMPARE(asked.size(), 0);
    }
    QVERIFY(first.isListening()); // still there for the next launch
}

namespace {

int openFileCount()
{
    return int(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

} // namespace

// Silent connections beyond what the process may hold open: the running instance closes
// them after a while, keeps listening when it cannot take another one, and a later
// launch still reaches it.
void TestSingleInstance::floodOfSilentConnectionsLeavesItListening()
{
    SingleInstance first(path());
    QSignalSpy primary(&first, &SingleInstance::becamePrimary);
    QSignalSpy asked(&first, &SingleInstance::activationRequested);
    first.start({});
    QTRY_COMPARE(primary.size(), 1);

    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path());
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    std::vector<int> silent;
    // All client ends are opened before the limit drops, so the shortage falls on the accepting
    // side. The connections wait in the kernel's queue, as the event loop does not run during this
    // loop.
    for (int i = 0; i < 40; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(fd >= 0);
        QCOMPARE(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        silent.push_back(fd);
    }
    // Room for a few of them only: the listener runs out of descriptors while more wait.
    rlimit limit{};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlimit saved = limit;
    // Only the soft limit changes. The hard one stays as it was, which lets the process raise the
    // soft limit back later.
    limit.rlim_cur = rlim_t(openFileCount() + 8);
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    QTest::qWait(300);
    QVERIFY(first.isListening());
    QVERIFY(QFileInfo::exists(path()));

    // The silent ones are closed from the other end within a few seconds.
    QElapsedTimer clock;
    clock.start();
    char byte = 0;
    bool closed = false;
    while (!closed && clock.elapsed() < 5000) {
        QTest::qWait(50);
        // A result of 0 means the other end has closed; while the connection is open and silent
        // the call returns -1 at once.
        closed = ::recv(silent.front(), &byte, 1, MSG_DONTWAIT) == 0;
    }
    QVERIFY(closed);
    // The connection must not be dropped too early either. The clock starts after the 300 ms wait
    // above, during which the connection may already have been accepted, so the allowance covers
    // that and 100 ms more.
    QVERIFY(clock.elapsed() >= SingleInstance::silenceLimit.count() - 400);
    // Restored before the next launch, which needs descriptors of its own; the test's silent ends
    // are still open here.
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    QVERIFY(first.isListening());

    SingleInstance second(path());
    QSignalSpy handedOver(&second, &SingleInstance::handedOver);
    QSignalSpy secondPrimary(&second, &SingleInstance::becamePrimary);
    second.start({QStringLiteral("/home/ana/cv.pdf")});
    // Longer than the usual wait, since this launch may queue behind silent connections that have
    // yet to be accepted and timed out.
    QTRY_COMPARE_WITH_TIMEOUT(asked.size(), 1, 15'000);
    // A string list converts to a string only when it holds exactly one entry, so this also checks
    // that no second file came along.
    QCOMPARE(asked.at(0).at(0).toString(), QStringLiteral("/home/ana/cv.pdf"));
    QCOMPARE(handedOver.size(), 1);
    QCOMPARE(secondPrimary.size(), 0);
    for (const int fd : silent)
        ::close(fd);
}

// Supplies an event loop without needing a display, which is all that the sockets, timers and
// waits here use.
QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
