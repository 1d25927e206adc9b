/*
 * Filters the widget's events until it has a window, then that window's events until it is
 * exposed, and then emits the signal through the event loop.
 */
#include "exposewaiter.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

ExposeWaiter::ExposeWaiter(QWidget* topLevel, QObject* parent)
    : QObject(parent)
    , m_topLevel(topLevel)
{
    // The widget has no window until it is first shown.
    m_topLevel->installEventFilter(this);
    // A widget already shown may send no further Show, so try now.
    watchWindow();
}

void ExposeWaiter::watchWindow()
{
    QWindow* window = m_topLevel->windowHandle();
    if (!window || m_watching)
        return;
    m_watching = true;
    window->installEventFilter(this);
}

bool ExposeWaiter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_topLevel && (event->type() == QEvent::Show || event->type() == QEvent::WinIdChange))
        watchWindow();
    if (event->type() == QEvent::Expose && watched != m_topLevel) {
        auto* window = static_cast<QWindow*>(watched);
        if (window->isExposed()) {
            // Both filters go before the signal is queued, so a later expose cannot repeat it.
            window->removeEventFilter(this);
            m_topLevel->removeEventFilter(this);
            QMetaObject::invokeMethod(this, &ExposeWaiter::exposed, Qt::QueuedConnection);
        }
    }
    return QObject::eventFilter(watched, event);
}
