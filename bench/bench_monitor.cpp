// 64 channels monitored at once against the simulator answering at once:
// level reads per second across the bus, the console's CPU time per read and
// its resident memory with 64 channel holders.
//
// The simulator runs in this process. Its share of the CPU time is measured on
// its own (the same level requests fed straight into the simulated bus) and
// subtracted, so the net figure is what the console spends per read: the
// notifier's loop, the channel's parse and the exchange engine.

#include "bench_support.h"
#include "providers/global_provider.h"
#include "providers/vorel_channel_notifier.h"
#include "providers/vorel_providers.h"
#include "sim/sim_bus.h"
#include "sim/sim_scenario.h"
#include "utils/provider_container.h"
#include "vorel_connect/vorel_connect_in_process.h"
#include "vorel_connect/vorel_wireless_system.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

// The port name that the registration, the address override and the unregistration below all use,
// so the scan sees only this in-process port.
const QString kPort = QStringLiteral("sim://bench-monitor");
// The scan must find exactly this many addresses, and one holder is made for each address from 1
// to 64.
constexpr int kChannels = 64;

using orvane::bench::processCpuSeconds;
using orvane::bench::residentMiB;
using orvane::bench::spin;

QByteArray scenarioJson()
{
    // Jitter on, so that levels change now and then as on a real stage.
    return orvane::bench::scenario64Json({.seed = 3,
                                          .noiseFloorDbuv = 0.0,
                                          .jitterDb = 0.4,
                                          .latencyMs = 0,
                                          .pacing = false,
                                          .levelSpreadDb = 11,
                                          .calibration = true,
                                          .eqOnDuv8 = false});
}

// Each call builds a new bus from the same scenario, so the calibration run does not share state
// with the monitored one. A scenario that fails to parse stops the run with the parser's message.
std::unique_ptr<orvane::sim::SimBus> makeBus()
{
    orvane::sim::SimScenarioError error;
    auto scenario = orvane::sim::parseScenario(scenarioJson(), &error);
    if (!scenario) {
        std::fprintf(stderr, "scenario: %s\n", qPrintable(error.message()));
        std::abort();
    }
    return std::make_unique<orvane::sim::SimBus>(*scenario);
}

// CPU seconds the simulator spends per level request on its own (parse, reply,
// its reply timer on the event loop).
double simulatorCpuPerRead(int requests)
{
    auto bus = makeBus();
    int replies = 0;
    // Replies are counted so that the loop below can wait for each request's own reply.
    QObject::connect(bus.get(), &orvane::sim::SimBus::transmit, [&replies](const QByteArray&) { ++replies; });
    const double cpu0 = processCpuSeconds();
    for (int i = 0; i < requests; ++i) {
        // Addresses cycle 1..64: i = 0 gives 1, i = 63 gives 64 and i = 64 wraps back to 1.
        const int a = i % kChannels + 1;
        // The request is '%', the two-digit zero-padded address, 'N' and a carriage return;
        // address 7 gives "%07N\r". This is the form the benchmark's peer counts as a level read.
        bus->receive(QStringLiteral("%%1N\r").arg(a, 2, 10, QLatin1Char('0')).toLatin1());
        // Waiting for each reply before sending the next brings the simulator's reply timer work
        // into the measured CPU time.
        while (replies <= i)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        // The traffic log is cleared every 1000 requests, so its growth over up to 20000 requests
        // does not add to the per-read figure.
        if (i % 1000 == 0)
            bus->clearTrafficLog();
    }
    return (processCpuSeconds() - cpu0) / requests;
}

void BM_Monitor64Channels(benchmark::State& state)
{
    const int seconds = static_cast<int>(state.range(0));
    for (auto _ : state) {
        auto bus = makeBus();
        // The port's lambdas hold this guarded pointer and check it before use, so they skip the
        // bus once it is destroyed at the end of the iteration.
        QPointer<orvane::sim::SimBus> weakBus(bus.get());
        std::int64_t levelReads = 0;
        // For each link the port opens, the bus's transmit signal carries replies into the link.
        // The returned peer carries the link's outgoing bytes into the bus.
        VorelConnectInProcess::registerPort(kPort, [weakBus, &levelReads](VorelConnectInProcess* link) {
            QPointer<VorelConnectInProcess> weakLink(link);
            // The link is the connection's context, so the connection goes away with the link. The
            // weak check guards deliveries that are already queued.
            QObject::connect(weakBus.data(), &orvane::sim::SimBus::transmit, link, [weakLink](const QByteArray& b) {
                if (weakLink)
                    weakLink->deliver(b);
            });
            return VorelConnectInProcess::Peer{[weakBus, &levelReads](const QByteArray& bytes) {
                                                   // Only level requests are counted: byte 0 is '%' and
                                                   // byte 3 is 'N', as in "%12N\r".
                                                   if (bytes.size() >= 4 && bytes[0] == '%' && bytes[3] == 'N')
                                                       ++levelReads;
                                                   if (weakBus)
                                                       weakBus->receive(bytes);
                                               },
                                               {}};
        });
        // Connectable addresses are limited to the simulated port, so the scan reaches nothing
        // else.
        VorelConnect::setConnectableAddressOverride(QStringList{kPort});

        auto ref = std::make_unique<ProviderContainer>();
        // The run is skipped unless the scan succeeds and finds exactly 64 addresses.
        if (!QCoro::waitFor(VorelProviders::startScan(*ref))
            || VorelWirelessSystem::getFoundAddressList().size() != kChannels) {
            state.SkipWithError("scan did not find 64 channels");
            break;
        }
        QTimer logTrim;
        QObject::connect(&logTrim, &QTimer::timeout, [weakBus] {
            if (weakBus)
                weakBus->clearTrafficLog();
        });
        // The traffic log is trimmed every 100 ms for the same reason as in the calibration loop.
        logTrim.start(100);

        // Taken before any holder exists, so the later difference covers the holders and their
        // monitoring loops.
        const double rssBefore = residentMiB();
        std::vector<std::shared_ptr<ChannelNotifierHolder>> holders;
        for (int a = 1; a <= kChannels; ++a) {
            holders.push_back(VorelProviders::getChannelProvider(*ref, a));
            holders.back()->read().startMonitoring(VorelChannelNotifier::kTagRxChannelWidget);
        }
        // A one-second warm-up lets every holder's loop poll before the window opens.
        spin(1000); // every loop running

        // Reads from the scan and the warm-up are discarded, so only the measured window counts.
        levelReads = 0;
        const double cpu0 = processCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        spin(seconds * 1000);
        const double cpu = processCpuSeconds() - cpu0;
        const double elapsed = wall.elapsed() / 1000.0;
        const std::int64_t reads = levelReads;
        const double rssAfter = residentMiB();

        VorelProviders::forceStopAllMonitoring(*ref);
        spin(50);
        // Calibration runs after monitoring stops, so its CPU time is not mixed with the
        // console's. It is capped at 20000 requests; 3000 reads gives 3000 requests.
        const double simPerRead = simulatorCpuPerRead(static_cast<int>(std::min<std::int64_t>(reads, 20000)));

        const double readsPerSecond = reads / elapsed;
        // Zero reads gives zero instead of dividing by zero.
        const double cpuPerRead = reads ? cpu / reads : 0;
        state.counters["reads_per_s"] = readsPerSecond;
        state.counters["cpu_us_per_read"] = cpuPerRead * 1e6;
        state.counters["sim_us_per_read"] = simPerRead * 1e6;
        // Net console cost per read: 40 us for the process and 12 us for the simulator give 28 us.
        state.counters["console_us_per_read"] = (cpuPerRead - simPerRead) * 1e6;
        state.counters["rss_MiB"] = rssAfter;
        state.counters["holders_rss_delta_MiB"] = rssAfter - rssBefore;
        std::printf("64 channels, %d s: %lld level reads, %.0f reads/s across the bus (at most 640 at a 100 ms pause)\n"
                    "process CPU %.1f us/read, simulator alone %.1f us/read, console %.1f us/read (target <= 30)\n"
                    "resident memory %.1f MiB with 64 holders polling (+%.2f MiB for the holders and their loops)\n",
                    seconds, static_cast<long long>(reads), readsPerSecond, cpuPerRead * 1e6, simPerRead * 1e6,
                    (cpuPerRead - simPerRead) * 1e6, rssAfter, rssAfter - rssBefore);

        // Holders are released before the container that made them. The scan result, the address
        // override and the port are then cleared, so a later iteration starts without them.
        holders.clear();
        ref.reset();
        VorelWirelessSystem::clearScanResult();
        VorelConnect::setConnectableAddressOverride(std::nullopt);
        VorelConnectInProcess::unregisterPort(kPort);
        spin(50);
    }
}
// One iteration of a 5-second window, reported in wall-clock time.
BENCHMARK(BM_Monitor64Channels)->Arg(5)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return orvane::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
