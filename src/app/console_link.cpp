#include "app/console_link.h"

#include "sim/sim_demo.h"
#include "vorel_connect/vorel_wireless_system.h"

bool setupConsoleLink(const AppOptions& options, QObject* parent, QString* error)
{
    QStringList ports = options.ports;
    if (options.demo || !options.scenarioFile.isEmpty()) {
        QString why;
        const auto demoPort = orvane::sim::startDemoSimulator(options.scenarioFile, parent, &why);
        if (!demoPort) {
            if (error)
                *error = why;
            return false;
        }
        ports.prepend(*demoPort);
    }
    VorelWirelessSystem::setPreferredPorts(ports);
    return true;
}
