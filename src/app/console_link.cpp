#include "app/console_link.h"

#include "sim/sim_demo.h"
#include "providers/console_session.h"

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
    ConsoleSession::startLink(ports, parent);
    return true;
}
