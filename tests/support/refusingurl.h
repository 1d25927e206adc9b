#pragma once

#include <QString>

// http://127.0.0.1:PORT on a port that was free a moment ago, so nothing listens
// there and a connection is refused at once.
QString refusingURL();
