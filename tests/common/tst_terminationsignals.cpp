#include "common/terminationsignals.h"

#include <cerrno>
#include <csignal>
#include <QSignalSpy>
#include <QTest>
#include <unistd.h>

class TstTerminationSignals : public QObject
{
    Q_OBJECT

private slots:
    void signalArrivesOnTheEventLoop_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
    }

    void signalArrivesOnTheEventLoop()
    {
        QFETCH(int, signal);
        TerminationSignals handler;
        QVERIFY(handler.install());
        QSignalSpy received(&handler, &TerminationSignals::received);

        QCOMPARE(::kill(::getpid(), signal), 0);
        // Nothing runs inside the handler but the write; the report comes from the loop.
        QCOMPARE(received.count(), 0);
        QTRY_COMPARE(received.count(), 1);
        QCOMPARE(received.at(0).at(0).toInt(), signal);
    }

    void floodNeitherBlocksNorChangesErrno()
    {
        // Far more signals than the socket holds while the loop is not running: a handler
        // writing to a blocking socket would hang here, one that does not keep errno would
        // leave the failed write's EAGAIN behind.
        TerminationSignals handler;
        QVERIFY(handler.install());
        QSignalSpy received(&handler, &TerminationSignals::received);
        for (int i = 0; i < 20000; ++i) {
            errno = EDOM;
            QCOMPARE(::raise(SIGTERM), 0);
            QCOMPARE(errno, EDOM);
        }
        QTRY_VERIFY(received.count() >= 1);
        for (const QList<QVariant>& arguments : received)
            QCOMPARE(arguments.at(0).toInt(), SIGTERM);
    }

    void onlyOneOwnerAndPreviousHandlersComeBack()
    {
        struct sigaction before = {};
        QCOMPARE(::sigaction(SIGTERM, nullptr, &before), 0);
        {
            TerminationSignals first;
            QVERIFY(first.install());
            TerminationSignals second;
            QVERIFY(!second.install());
            struct sigaction during = {};
            QCOMPARE(::sigaction(SIGTERM, nullptr, &during), 0);
            QVERIFY(during.sa_handler != before.sa_handler);
        }
        struct sigaction after = {};
        QCOMPARE(::sigaction(SIGTERM, nullptr, &after), 0);
        QVERIFY(after.sa_handler == before.sa_handler);

        // Once the owner is gone another object can take the signals.
        TerminationSignals next;
        QVERIFY(next.install());
        QSignalSpy received(&next, &TerminationSignals::received);
        QCOMPARE(::kill(::getpid(), SIGINT), 0);
        QTRY_COMPARE(received.count(), 1);
    }
};

QTEST_GUILESS_MAIN(TstTerminationSignals)
#include "tst_terminationsignals.moc"
