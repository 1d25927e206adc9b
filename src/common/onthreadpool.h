#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QtConcurrent/QtConcurrentRun>
#include <QThreadPool>
#include <type_traits>
#include <utility>

// The threads for long work in the background (a long list read, its catalogues, its
// body handed back), apart from the global pool: Qt's painting hands parts of its image
// work to the global pool and waits for them, so that a window whose global pool is
// busy with long work cannot paint until a thread comes free.
QThreadPool* backgroundPool();

// Runs `work` on `pool` and hands its result to `done` on `context`'s thread, through
// the event loop, even when the work ended before anyone watched it. The watcher dies
// with `context`, and with it a result nobody is left to hear.
template <class Work, class Done> void onThreadPool(QThreadPool* pool, QObject* context, Work work, Done done)
{
    using Result = std::invoke_result_t<Work>;
    auto* watcher = new QFutureWatcher<Result>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, done = std::move(done)] {
        watcher->deleteLater();
        done(watcher->future().takeResult());
    });
    watcher->setFuture(QtConcurrent::run(pool, std::move(work)));
}

// The same on the global pool.
template <class Work, class Done> void onThreadPool(QObject* context, Work work, Done done)
{
    onThreadPool(QThreadPool::globalInstance(), context, std::move(work), std::move(done));
}
