/*
 * Runs the service as a process: options, stop watches, start, then the event loop. Stopping takes
 * two steps: stopRequested begins the shutdown, and only the service's finished signal ends the
 * loop, so replies under way can still go out. The exit code is 2 for bad options, 1 for a failed
 * start and 0 after a normal stop.
 */
#include "common/console.h"
#include "lifetimewatch.h"
#include "recordsservice.h"
#include "serviceoptions.h"

#include <cstdio>
#include <QCommandLineParser>
#include <QCoreApplication>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quenda-records"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUENDA_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "The records service of Quenda: stores résumés in SQLite, makes their embedding vectors through an "
        "Ollama server and answers the desktop program over HTTP."));
    parser.addHelpOption();
    parser.addVersionOption();
    addServiceOptions(parser);
    parser.process(app);
    const auto options = serviceOptionsFrom(parser);
    if (!options) {
        std::fprintf(stderr, "quenda-records: %s\n", options.error().toLocal8Bit().constData());
        return 2;
    }

    LifetimeWatch watch;
    if (!watch.watchSignals()) {
        std::fprintf(stderr, "quenda-records: cannot install the signal handlers\n");
        return 1;
    }
    if (options->parentPid)
        watch.watchParent(*options->parentPid);
    if (options->exitOnStdinEof)
        watch.watchStandardInput();

    // Declared after app and watch, so it is destroyed before them and its destructor can wait for
    // its threads while the application object still exists.
    RecordsService service(*options);
    if (const auto started = service.start(); !started) {
        std::fprintf(stderr, "quenda-records: %s\n", started.error().toLocal8Bit().constData());
        return 1;
    }
    // The program that starts the service reads this line from a pipe: console lines
    // are flushed as they are written.
    console::line(QStringLiteral("Listening on ") + service.listeningUrl());

    // Connected only once the start has worked; the parent and input watches report from the event
    // loop, which has not run yet.
    QObject::connect(&watch, &LifetimeWatch::stopRequested, &service, [&service](const QString& reason) {
        console::line(QStringLiteral("ℹ️ Stopping (") + reason + QStringLiteral(")"));
        service.shutdown();
    });
    QObject::connect(&service, &RecordsService::finished, &app, [] { QCoreApplication::exit(0); });
    return app.exec();
}
