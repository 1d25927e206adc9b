#pragma once

// SIGTERM and SIGINT end the event loop like the Quit command, so the local records
// service is stopped and the settings are flushed. Call once, after the application
// object exists.
void quitOnTerminationSignals();
