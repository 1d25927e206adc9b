/*
 * Hands out one process-wide thread pool, built on first use.
 */
#include "onthreadpool.h"

QThreadPool* backgroundPool()
{
    static QThreadPool pool;
    return &pool;
}
