#include "app/console_link.h"

#include "sim/sim_demo.h"
#include "vorel_connect/vorel_wireless_system.h"

#include <QCoreApplication>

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
    // The kept link is closed while the event loop's world still exists: left to
    // static destruction, a serial link would use its reader's bookkeeping after
    // that was destroyed.
    if (auto* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, parent ? parent : app,
                         [] { VorelWirelessSystem::dispose(); });
    return true;
}
