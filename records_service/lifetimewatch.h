#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;
class QTimer;
class TerminationSignals;

// Tells when the service should stop: on SIGINT or SIGTERM, when the process that
// started it has ended (--parent-pid), or when its standard input reaches its end
// (--exit-on-stdin-eof). Each reason is reported once, from the event loop.
class LifetimeWatch : public QObject
{
    Q_OBJECT
public:
    explicit LifetimeWatch(QObject* parent = nullptr);
    ~LifetimeWatch() override;

    bool watchSignals();
    void watchParent(qint64 pid);
    void watchStandardInput();

Q_SIGNALS:
    void stopRequested(const QString& reason);

private:
    void request(const QString& reason);

    TerminationSignals* m_signals = nullptr;
    QSocketNotifier* m_stdinNotifier = nullptr;
    QTimer* m_parentTimer = nullptr;
    bool m_requested = false;
};
