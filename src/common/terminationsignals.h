#pragma once

#include <QObject>

class QSocketNotifier;

// Brings SIGINT and SIGTERM to the event loop. The handler itself only writes the
// signal's number to a non-blocking socket and keeps errno, which is all a handler may
// do; `received` follows from the event loop. Signals that arrive before the loop has
// read the earlier ones may be reported once. One object at a time can be installed;
// destroying it puts the previous dispositions back.
class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    // False when the handlers could not be installed (or another object holds them).
    bool install();

Q_SIGNALS:
    void received(int signal);

private:
    void readPending();

    QSocketNotifier* m_notifier = nullptr;
    bool m_installed = false;
};
