#pragma once

#include "storage/recordstorage.h"

#include <chrono>
#include <deque>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;
class QThreadPool;

// Gives every stored résumé a vector made by the configured embedding model, one
// request to the Ollama server at a time, in the background: rows without a vector
// and rows whose vector another model made. Each request carries up to `batchSize`
// résumés (the server embeds an array of inputs), and their vectors are stored in one
// commit. When the server is away it waits and tries again, each wait twice the one
// before up to a ceiling. A batch the server refuses is sent again one résumé at a
// time, so a row the server cannot embed waits on its own while the others go on.
class EmbeddingWorker : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        QUrl ollamaUrl;
        QString model; // empty: no vectors are made
        std::chrono::milliseconds firstRetry{1000};
        std::chrono::milliseconds maxRetry{60000};
        std::chrono::milliseconds requestTimeout{60000};
        int batchSize = 32; // résumés per request, and per look at the database
    };

    EmbeddingWorker(RecordStorage& database, QThreadPool& pool, Options options, QObject* parent = nullptr);
    ~EmbeddingWorker() override;

    void start();
    // A résumé was stored: look for work now, even during a wait.
    void wake();
    void stop();
    bool isWorking() const { return m_state != State::idle && m_state != State::stopped; }

Q_SIGNALS:
    void embedded(qint64 id);
    void becameIdle();

private:
    enum class State
    {
        stopped,
        idle,
        fetching,
        embedding,
        storing,
        waiting
    };
    enum class Failure
    {
        serverAway,
        rowRejected
    };
    struct RowRetry
    {
        int failures = 0;
        qint64 dueMs = 0;
    };

    void fetch(qint64 afterId);
    void next();
    void embed(QList<PendingEmbedding> rows);
    void onReply(QNetworkReply* reply, const QList<PendingEmbedding>& rows);
    void rowFailed(qint64 id, const QString& reason);
    void serverAway(const QString& reason);
    void goIdle();
    std::chrono::milliseconds backoff(int failures) const;

    RecordStorage& m_database;
    QThreadPool& m_pool;
    Options m_options;
    QNetworkAccessManager* m_network;
    State m_state = State::stopped;
    bool m_halted = false;
    bool m_wakePending = false;
    std::deque<PendingEmbedding> m_queue;
    qint64 m_cursor = 0;
    int m_serverFailures = 0;
    int m_singlesLeft = 0; // rows of a refused batch, now sent one at a time
    QHash<qint64, RowRetry> m_rowRetries;
    QSet<qint64> m_seenThisPass;
    QElapsedTimer m_clock;
    QTimer m_retryTimer;
    QPointer<QNetworkReply> m_reply;
};
