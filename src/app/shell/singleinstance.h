#pragma once

#include <chrono>
#include <memory>
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

class QLocalSocket;
class QLockFile;
class QSocketNotifier;

// One Quenda per user. The first launch listens on a local socket in the user's
// runtime folder; a later launch finds it there, hands over the résumés it was given
// (if any) and is told to end, so one window and one records service serve the user.
//
// Nothing waits: finding out which launch this is takes one turn of the event loop,
// and exactly one of `becamePrimary` and `handedOver` follows `start`. Only the owner
// may connect: the socket is made for the user alone, in a folder only the user can
// enter, and a peer of another user is turned away. A lock file beside the socket,
// held by the running instance, decides between launches started at once; a socket
// left behind by an instance that crashed is removed.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    // The message a later launch sends: this line, then the résumés as encoded file URLs
    // of their absolute paths, separated by single spaces (an encoded URL holds none),
    // or nothing, and a line end. A running Quenda that knows only one résumé per
    // message reads several as none and still comes forward.
    static constexpr QByteArrayView greeting = "quenda-open 1\n";
    // Room for the thousands of files a file manager may hand over at once.
    static constexpr qsizetype maximumMessageSize = 4 * 1024 * 1024;
    // A connection that has not sent its whole message by then is closed: a launch
    // sends it at once, and silent connections would hold the process's files.
    static constexpr std::chrono::milliseconds silenceLimit{2000};
    // When no connection can be taken (the process is out of file descriptors), the
    // listener waits this long before it tries again, and keeps listening.
    static constexpr std::chrono::milliseconds acceptRetry{100};

    // $XDG_RUNTIME_DIR/quenda.socket (Qt makes a private runtime folder when the
    // variable is not set); empty when there is no runtime folder at all.
    static QString defaultSocketPath();

    explicit SingleInstance(QString socketPath = defaultSocketPath(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // Hands `files` (made absolute here) to a running instance, or becomes the running
    // instance.
    void start(const QStringList& files);

    const QString& socketPath() const { return m_path; }
    bool isListening() const;

Q_SIGNALS:
    // This launch runs the window; later launches will reach it. Also when the socket
    // could not be made, after a console line: the program then runs on its own.
    void becamePrimary();
    // The running instance has the message; this launch has nothing more to do.
    void handedOver();
    // A later launch asks for the window, with the résumés to take in (none, one or more).
    void activationRequested(const QStringList& files);

private:
    void connectToRunning();
    void listenOrWait();
    void becomePrimary();
    bool listen();
    void stopListening();
    void accept();
    void readMessage(QLocalSocket* socket);

    QString m_path;
    QByteArray m_message;
    int m_waits = 0;
    bool m_decided = false;
    std::unique_ptr<QLockFile> m_lock; // held for the whole run by the running one
    // The listening socket, ours rather than QLocalServer's: Qt's server closes itself
    // and removes the socket file when a connection cannot be accepted.
    int m_listener = -1;
    QSocketNotifier* m_notifier = nullptr;
};
