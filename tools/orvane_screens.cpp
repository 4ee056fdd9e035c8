// Pictures of the console's screens in their states, for a person to look at:
// the scanner while scanning and after, the Monitor page with its drawer, an
// offline strip and a busy channel, and the control dialog of a DUV-8 and a
// DUV-7 channel online, busy and offline. The built-in simulated receivers
// answer on a loopback port inside this process.
//
//   orvane-screens FOLDER      (with QT_QPA_PLATFORM=offscreen, no display needed)

#include "my_uikits/vorel_theme.h"
#include "providers/global_provider.h"
#include "providers/vorel_channel_notifier.h"
#include "providers/vorel_providers.h"
#include "sim/sim_bus.h"
#include "sim/sim_demo.h"
#include "sim/sim_server.h"
#include "utils/provider_container.h"
#include "views/home.h"
#include "views/monitor_page.h"
#include "views/device_arrangement_page.h"
#include "views/receiver_scanner_view.h"
#include "views/vorel_channel_control_dialog.h"
#include "vorel_connect/vorel_connect.h"
#include "vorel_connect/vorel_wireless_system.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTableView>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <optional>
#include <set>

namespace {

// Runs a local event loop for ms milliseconds, so timers, simulator traffic and repaints keep
// going while main waits. A sleep would freeze them all.
void spinFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Polls done between batches of events, each batch capped at 5 ms, until done returns true or
// limitMs has passed. An already-true condition returns at once, before any events run.
bool waitFor(const std::function<bool()>& done, int limitMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Exits with 2 for wrong usage, and with 1 for the setup failures below.
    if (argc != 2) {
        std::fprintf(stderr, "usage: orvane-screens FOLDER\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    applyVorelTheme(app);

    QString error;
    orvane::sim::SimServer* server = nullptr;
    const auto port = orvane::sim::startDemoSimulator(QString(), &app, &error, &server);
    // Both the port and the server are needed: the server's bus is used later to switch channels
    // on and off.
    if (!port || !server) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    // Only the simulated receivers: no real serial port is touched.
    VorelConnect::setConnectableAddressOverride(QStringList{*port});
    orvane::sim::SimBus* bus = server->bus();
    const QList<int> addresses = bus->addresses();

    int failures = 0;
    // A timeout is counted, not fatal, so the later pictures are still taken and only the exit
    // code reports it.
    auto wait = [&](const char* what, const std::function<bool()>& done, int limitMs) {
        if (!waitFor(done, limitMs)) {
            std::fprintf(stderr, "gave up waiting: %s\n", what);
            ++failures;
        }
    };

    // The container outlives Home's block because the dialog loop below still reads and sets
    // providers after Home is destroyed.
    ProviderContainer ref;
    {
        Home home(ref);
        home.resize(1400, 830);
        home.show();
        // Each shot first spins 400 ms, so animations and repaints settle before the grab.
        auto shot = [&](const char* name) {
            spinFor(400);
            home.grab().save(dir + "/" + name + ".png");
        };
        auto* da = static_cast<DeviceArrangementPage*>(home.page(Home::deviceArrangement));
        QAbstractItemModel* rows = da->scanner()->grid()->model();
        wait("the first channels", [&] { return rows->rowCount() >= 3; }, 20000);
        shot("1_scanning");
        wait("every channel", [&] { return rows->rowCount() == addresses.size(); }, 20000);
        da->scanner()->stopButton()->click();
        wait("the scan's end", [&] { return da->scanner()->scanFinished(); }, 20000);
        shot("2_found");

        home.setHomeTabIndex(Home::monitor);
        spinFor(1100);
        shot("3_monitor_drawer");
        auto* monitor = static_cast<MonitorPage*>(home.page(Home::monitor));
        monitor->closeEndDrawer();
        // QList::value returns 0 when there are fewer than three addresses. The third channel is
        // taken offline for 2500 ms, long enough for the strip to show it, and is then brought
        // back.
        bus->setChannelOnline(addresses.value(2), false);
        spinFor(2500);
        shot("4_monitor_offline");
        bus->setChannelOnline(addresses.value(2), true);

        home.setHomeTabIndex(Home::deviceArrangement);
        spinFor(200);
        // If the cell or its button is not found, nothing is clicked and the shots are still
        // taken.
        if (QWidget* cell = da->scanner()->locationCell(1))
            if (auto* check = cell->findChild<QAbstractButton*>())
                check->click();
        shot("5_busy_check");
        home.setHomeTabIndex(Home::monitor);
        shot("6_monitor_busy");
        // A busy address of 0 means the location check has ended.
        wait("the location check", [&] { return ref.read(gBusyAddressProvider) == 0; }, 10000);
        home.setHomeTabIndex(Home::frequencyAnalysis);
        spinFor(400);
        shot("7_frequency_analysis");
        home.setHomeTabIndex(Home::deviceArrangement);
    }

    // The control dialog of the first DUV-8 and the first DUV-7 channel.
    QWidget context;
    std::set<orvane::sim::SimModel> shown;
    for (int address : addresses) {
        const orvane::sim::SimModel kind = bus->channel(address)->model();
        // DUV-5 channels are skipped, and insert returns false for a model already shown, so DUV-8
        // and DUV-7 get one dialog each.
        if (kind == orvane::sim::SimModel::duv5 || !shown.insert(kind).second)
            continue;
        const bool duv8 = kind == orvane::sim::SimModel::duv8;
        // The optional lets reset() destroy the dialog's task at a chosen point, after the dialog
        // has closed and before the next channel.
        std::optional<QCoro::Task<>> showing;
        showing.emplace(VorelChannelControlDialog::show(&context, ref, address));
        auto* d = context.findChild<VorelChannelControlDialog*>();
        if (!d) {
            std::fprintf(stderr, "no control dialog for %02d\n", address);
            ++failures;
            continue;
        }
        spinFor(800);
        const QString model = duv8 ? "duv8" : "duv7";
        d->grab().save(dir + "/dialog_" + model + "_online.png");
        // The busy provider is set to 99 for the busy picture, then back to 0, the value the
        // location-check wait above treats as idle.
        ref.set(gBusyAddressProvider, 99);
        spinFor(100);
        d->grab().save(dir + "/dialog_" + model + "_busy.png");
        ref.set(gBusyAddressProvider, 0);
        bus->setChannelOnline(address, false);
        auto holder = VorelProviders::getChannelProvider(ref, address);
        // If no channel provider is returned, this wait fails after 10 s and counts as a failure.
        wait("the channel offline", [&] { return holder && holder->read().isOffline; }, 10000);
        spinFor(400);
        d->grab().save(dir + "/dialog_" + model + "_offline.png");
        bus->setChannelOnline(address, true);
        d->close();
        // The control-dialog address provider reading 0 means no control dialog is open.
        wait("the dialog to close", [&] { return ref.read(gCtrlDialogAddressProvider) == 0; }, 2000);
        showing.reset();
        spinFor(100);
    }

    VorelWirelessSystem::dispose();
    std::printf("pictures in %s\n", qPrintable(dir));
    return failures == 0 ? 0 : 1;
}
