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
// object, and the kernel stops it should this process die first.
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
    // Asks the child to stop and waits for it briefly, then kills it. Idempotent.
    void stop();

    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    qint64 processId() const { return m_process.processId(); }
    const std::optional<QString>& url() const { return m_url; }

Q_SIGNALS:
    void listening(const QString& url);
    void failed(const QString& reason);

private:
    void readOutput();
    void fail(const QString& reason);
    void onFinished(int exitCode, QProcess::ExitStatus status);

    Options m_options;
    QProcess m_process;
    QTimer m_startTimer;
    QByteArray m_pending;
    std::optional<QString> m_url;
    bool m_reported = false;
    bool m_stopping = false;
};
