#pragma once

#include <chrono>
#include <optional>
#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

// The records service the program runs for itself when none is configured: a child
// `quenda-records` on the loopback interface and a free port, its database in the
// user's data folder. It reports the address it listens on, or why it could not
// start, exactly once. The child never outlives this process: it is stopped with the
// object, and the kernel stops it should this process die first. Stopping never
// blocks the caller; only the destructor waits, briefly, for a child still running.
// Every start gives the child a fresh random access token through its environment,
// so that no other program on the machine, nor another local account, can use it.
class LocalRecordsService : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultStartTimeout{5'000};
    static constexpr std::chrono::milliseconds stopTimeout{3'000};

    struct Options
    {
        QString program;      // the service's executable
        QString databasePath; // its SQLite file
        QString ollamaURL;
        std::optional<QString> embeddingModel;
        // The service also watches this process and stops when it has gone.
        std::optional<qint64> parentPid;
        std::chrono::milliseconds startTimeout = defaultStartTimeout;
    };

    explicit LocalRecordsService(Options options, QObject* parent = nullptr);
    ~LocalRecordsService() override;

    // `quenda-records` beside this program's own executable.
    static QString defaultProgram();
    // $XDG_DATA_HOME/Quenda/records.sqlite3 (or the platform's equivalent).
    static QString defaultDatabasePath();
    // The command-line arguments the child is started with.
    static QStringList arguments(const Options& options);
    // The address of a "Listening on http://HOST:PORT" line, or none.
    static std::optional<QString> listeningAddress(QByteArrayView line);

    const Options& options() const { return m_options; }
    // Starts the child; `listening` or `failed` follows, once, from the event loop.
    void start();
    // Asks the child to stop, and kills it if it has not after `stopTimeout`; returns at
    // once. `stopped` follows from the event loop when the child has gone (at once when
    // none runs). Idempotent.
    void stop();
    // For the end of the program, when no event loop is left to wait in: asks the child
    // to stop and waits for it up to `stopTimeout`, then kills it.
    void stopAndWait();

    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    qint64 processId() const { return m_process.processId(); }
    const std::optional<QString>& url() const { return m_url; }
    // The token of the current start (64 hexadecimal digits); empty before the first.
    const QByteArray& accessToken() const { return m_accessToken; }
    // 32 bytes from the system's random source, in hexadecimal.
    static QByteArray newAccessToken();

Q_SIGNALS:
    void listening(const QString& url);
    void failed(const QString& reason);
    void stopped();

private:
    void readOutput();
    void fail(const QString& reason);
    void onFinished(int exitCode, QProcess::ExitStatus status);

    Options m_options;
    QProcess m_process;
    QTimer m_startTimer;
    QTimer m_killTimer;
    QByteArray m_pending;
    std::optional<QString> m_url;
    QByteArray m_accessToken;
    bool m_reported = false;
    bool m_stopping = false;
};
