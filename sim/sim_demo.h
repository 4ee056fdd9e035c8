#pragma once

// The console's demo mode: the simulated bus inside the console's own process,
// on a free loopback port.

#include <QObject>
#include <QString>

#include <optional>

namespace orvane::sim {

class SimServer;

// Starts a simulator server on 127.0.0.1 with a free port and returns its
// port name "tcp://127.0.0.1:PORT". An empty `scenarioFile` means the built-in
// scenario. The server is a child of `parent` (of the application when null).
// On failure returns nothing and fills `error` with a message for the operator.
std::optional<QString> startDemoSimulator(const QString& scenarioFile, QObject* parent, QString* error,
                                          SimServer** server = nullptr);

} // namespace orvane::sim
