/*
 * Installs a console sink that appends each line to a mutex-guarded list, which the test reads as
 * a copy.
 */
#include "consolecapture.h"

#include "common/console.h"

#include <memory>
#include <mutex>

struct ConsoleCapture::State
{
    mutable std::mutex mutex;
    QStringList lines;
};

ConsoleCapture::ConsoleCapture()
    : m_state(new State)
{
    console::setSink([state = m_state](const QString& line) {
        std::lock_guard lock(state->mutex);
        state->lines.append(line);
    });
}

ConsoleCapture::~ConsoleCapture()
{
    // The sink holds the raw state pointer, so it is replaced before the state is freed.
    console::setSink({});
    delete m_state;
}

QStringList ConsoleCapture::lines() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->lines;
}

void ConsoleCapture::clear()
{
    std::lock_guard lock(m_state->mutex);
    m_state->lines.clear();
}
