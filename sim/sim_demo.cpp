/*
 * Loads a scenario (the built-in one when no file is named) and starts a SimServer for it on a
 * loopback port the system picks, returning the server's URL. A failed load or listen returns
 * nothing and writes a message to `error` when given.
 */
#include "sim/sim_demo.h"

#include "sim/sim_scenario.h"
#include "sim/sim_server.h"

#include <QCoreApplication>

namespace orvane::sim {

std::optional<QString> startDemoSimulator(const QString& scenarioFile, QObject* parent, QString* error,
                                          SimServer** serverOut)
{
    SimScenario scenario;
    if (scenarioFile.isEmpty()) {
        scenario = defaultScenario();
    } else {
        SimScenarioError e;
        auto loaded = loadScenarioFile(scenarioFile, &e);
        if (!loaded) {
            if (error)
                *error = QStringLiteral("scenario %1: %2").arg(scenarioFile, e.message());
            return std::nullopt;
        }
        scenario = *loaded;
    }
    // Without a parent, the server hangs off the application object, so it lives as long as the
    // application unless deleted first.
    auto* server = new SimServer(scenario, parent ? parent : QCoreApplication::instance());
    QString listenError;
    // Port 0 lets the system pick any free port; the real one is read back through url().
    if (!server->listen(QHostAddress::LocalHost, 0, &listenError)) {
        if (error)
            *error = listenError;
        // The server that could not listen is deleted at once, so no idle child is left under the
        // parent.
        delete server;
        return std::nullopt;
    }
    if (serverOut)
        *serverOut = server;
    return server->url();
}

} // namespace orvane::sim
