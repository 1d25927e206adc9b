#pragma once

#include <QUuid>

// A random (version 4) UUID. QUuid::createUuid asks the kernel for every one, which
// shows when ten thousand records are made at start-up; the process-wide generator is
// seeded from the kernel once and is just as unique for in-memory identities.
QUuid randomUuid();
