#include "singleinstance.h"

#include "common/console.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A launch that finds another one starting looks for it this often, for five seconds
// at most, then runs on its own rather than not at all.
constexpr std::chrono::milliseconds waitInterval{100};
constexpr int maximumWaits = 50;

bool peerIsThisUser(int fd)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == ::getuid();
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

QString SingleInstance::defaultSocketPath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        return {};
    return QDir(folder).filePath(QStringLiteral("quenda.socket"));
}

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent)
    , m_path(std::move(socketPath))
{}

SingleInstance::~SingleInstance()
{
    // The socket file goes before the lock is let go.
    stopListening();
}

bool SingleInstance::isListening() const
{
    return m_listener >= 0;
}

void SingleInstance::start(const QStringList& files)
{
    m_message = QByteArray(greeting.data(), greeting.size());
    QByteArrayList urls;
    urls.reserve(files.size());
    // As file URLs: percent-encoded, a name with a space or a line end stays one word.
    for (const QString& file : files)
        urls.append(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()).toEncoded());
    m_message += urls.join(' ');
    m_message += '\n';
    if (m_path.isEmpty()) {
        QTimer::singleShot(0, this, [this] {
            console::line(
                QStringLiteral("ℹ️ No runtime folder: this Quenda runs without checking for another"));
            becomePrimary();
        });
        return;
    }
    // Qt reports a missing socket from within the connect call: keep the answer for
    // the event loop, as promised.
    QTimer::singleShot(0, this, &SingleInstance::connectToRunning);
}

void SingleInstance::connectToRunning()
{
    auto* socket = new QLocalSocket(this);
    connect(socket, &QLocalSocket::connected, this, [this, socket] {
        socket->write(m_message);
        // Written out before the connection closes.
        socket->disconnectFromServer();
    });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
        socket->deleteLater();
        if (m_decided)
            return;
        m_decided = true;
        Q_EMIT handedOver();
    });
    connect(socket, &QLocalSocket::errorOccurred, this, [this, socket](QLocalSocket::LocalSocketError error) {
        if (socket->state() == QLocalSocket::ConnectedState || m_decided)
            return;
        socket->deleteLater();
        switch (error) {
        case QLocalSocket::ServerNotFoundError:
        case QLocalSocket::ConnectionRefusedError:
            listenOrWait();
            return;
        default:
            console::line(QStringLiteral("ℹ️ Could not reach another Quenda at ") + m_path +
                          QStringLiteral(": ") + socket->errorString());
            becomePrimary();
            return;
        }
    });
    socket->connectToServer(m_path);
}

void SingleInstance::listenOrWait()
{
    // Only the holder of the lock may clear the socket and listen. A launch that is
    // starting holds it before it listens, so two launches at once cannot both clear
    // the way; the lock of one that crashed is taken over, its process being gone.
    if (!m_lock) {
        m_lock = std::make_unique<QLockFile>(m_path + QStringLiteral(".lock"));
        m_lock->setStaleLockTime(0);
    }
    if (!m_lock->tryLock(0)) {
        if (m_lock->error() == QLockFile::LockFailedError && ++m_waits < maximumWaits) {
            // Another launch is becoming the running one: hand over to it once it listens.
            QTimer::singleShot(waitInterval, this, &SingleInstance::connectToRunning);
            return;
        }
        console::line(QStringLiteral("ℹ️ Could not lock ") + m_lock->fileName() +
                      QStringLiteral("; this Quenda runs on its own"));
        becomePrimary();
        return;
    }
    listen();
    becomePrimary();
}

bool SingleInstance::listen()
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(m_path);
    if (name.size() >= qsizetype(sizeof address.sun_path)) {
        console::line(QStringLiteral("ℹ️ Could not listen at ") + m_path +
                      QStringLiteral(": the path is too long; this Quenda runs on its own"));
        return false;
    }
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // Nobody listens on a socket file that is still there: an instance that crashed left it.
    ::unlink(name.constData());
    // Made for the user alone from the start, not opened to others for a moment.
    const mode_t mask = ::umask(0077);
    const bool bound =
        fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::umask(mask);
    if (!bound || ::listen(fd, SOMAXCONN) != 0) {
        console::line(QStringLiteral("ℹ️ Could not listen at ") + m_path + QStringLiteral(": ") +
                      systemError() + QStringLiteral("; this Quenda runs on its own"));
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    m_listener = fd;
    m_notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SingleInstance::accept);
    return true;
}

void SingleInstance::stopListening()
{
    if (m_listener < 0)
        return;
    delete m_notifier;
    m_notifier = nullptr;
    ::close(m_listener);
    m_listener = -1;
    ::unlink(QFile::encodeName(m_path).constData());
}

void SingleInstance::becomePrimary()
{
    if (m_decided)
        return;
    m_decided = true;
    Q_EMIT becamePrimary();
}

void SingleInstance::accept()
{
    for (;;) {
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                // Out of file descriptors, most likely: the waiting connections stay
                // queued, and the listener tries again once silent ones have been closed.
                m_notifier->setEnabled(false);
                QTimer::singleShot(acceptRetry, m_notifier,
                                   [notifier = m_notifier] { notifier->setEnabled(true); });
            }
            return;
        }
        if (!peerIsThisUser(fd)) {
            ::close(fd);
            continue;
        }
        auto* socket = new QLocalSocket(this);
        if (!socket->setSocketDescriptor(fd, QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
            ::close(fd);
            delete socket;
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(silenceLimit, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readMessage(socket); });
        readMessage(socket);
    }
}

void SingleInstance::readMessage(QLocalSocket* socket)
{
    static constexpr char buffered[] = "quendaMessage";
    const QByteArray message = socket->property(buffered).toByteArray() + socket->readAll();
    if (message.size() > maximumMessageSize) {
        socket->abort();
        return;
    }
    if (message.count('\n') < 2) {
        socket->setProperty(buffered, message);
        return;
    }
    socket->disconnectFromServer();
    const QByteArray head(greeting.data(), greeting.size());
    if (!message.startsWith(head))
        return;
    const qsizetype end = message.indexOf('\n', head.size());
    QStringList files;
    for (const QByteArray& word : message.mid(head.size(), end - head.size()).split(' ')) {
        const QUrl url = QUrl::fromEncoded(word, QUrl::StrictMode);
        // The sender sends absolute file URLs; anything else is not a file it was given.
        const QString file = url.isLocalFile() ? url.toLocalFile() : QString();
        if (QDir::isAbsolutePath(file))
            files.append(file);
    }
    Q_EMIT activationRequested(files);
}
