/*
 * Starts the console's link, running simulated receivers inside this process for a demo choice. A
 * process-wide DemoBus remembers the simulator server and its scenario file, so a later demo
 * choice with the same file reuses that server's URL while a different file starts another
 * simulator. The simulator's URL is moved to the front of the port list before
 * ConsoleSession::startLink receives it. setupConsoleLink builds the first choice from the
 * options, falls back to the remembered link when given a container, publishes the choice in use
 * and installs startConsoleLink as the window's link starter.
 */
#include "app/console_link.h"

#include "sim/sim_demo.h"
#include "sim/sim_scenario.h"
#include "sim/sim_server.h"

#include <QCoreApplication>
#include <QPointer>

namespace {

// The simulated receivers of this process: started at the first demo choice and
// kept for the later ones (a link may still be open to them).
struct DemoBus {
    // Turns null once the server is destroyed, so the reuse check in startConsoleLink then starts
    // a fresh simulator.
    QPointer<orvane::sim::SimServer> server;
    QString scenarioFile;
};

DemoBus& demoBus()
{
    static DemoBus bus;
    return bus;
}

} // namespace

std::optional<ConsoleLinkChoice> startConsoleLink(const ConsoleLinkChoice& choice, QObject* parent, QString* error)
{
    ConsoleLinkChoice inUse = choice;
    if (choice.demo) {
        DemoBus& bus = demoBus();
        QString port;
        if (bus.server && bus.scenarioFile == choice.scenarioFile) {
            port = bus.server->url();
        } else {
            QString why;
            orvane::sim::SimServer* server = nullptr;
            const auto demoPort = orvane::sim::startDemoSimulator(choice.scenarioFile, parent, &why, &server);
            if (!demoPort) {
                if (error)
                    *error = why;
                return std::nullopt;
            }
            bus.server = server;
            bus.scenarioFile = choice.scenarioFile;
            port = *demoPort;
        }
        // Removing first avoids a duplicate: ports [a, url] become [url, a].
        inUse.ports.removeAll(port);
        inUse.ports.prepend(port);
    }
    ConsoleSession::startLink(inUse.ports, parent);
    return inUse;
}

bool setupConsoleLink(const AppOptions& options, QObject* parent, QString* error, ProviderContainer* ref)
{
    // A scenario file alone also turns on demo mode.
    ConsoleLinkChoice choice{options.ports, options.demo || !options.scenarioFile.isEmpty(), options.scenarioFile};
    // No link named on the command line: the one last chosen in the window.
    if (ref && choice.ports.isEmpty() && !choice.demo) {
        if (const auto remembered = ConsoleSession::rememberedLink())
            choice = *remembered;
    }
    const auto inUse = startConsoleLink(choice, parent, error);
    if (!inUse)
        return false;
    if (ref) {
        ref->set(ConsoleSession::linkInUseProvider, *inUse);
        // A guarded pointer, so a later link change after the parent is gone passes null as the
        // parent.
        QPointer<QObject> owner(parent);
        ConsoleSession::of(*ref).setLinkStarter([owner](const ConsoleLinkChoice& next, QString* why) {
            return startConsoleLink(next, owner, why);
        });
    }
    return true;
}

QString checkConsoleOptions(const AppOptions& options)
{
    if (options.scenarioFile.isEmpty())
        return {};
    orvane::sim::SimScenarioError e;
    // Loaded only to validate; the parsed scenario is thrown away.
    if (!orvane::sim::loadScenarioFile(options.scenarioFile, &e))
        return QStringLiteral("scenario %1: %2").arg(options.scenarioFile, e.message());
    return {};
}
