// Duration of a bus scan of one port with the simulator's default scenario,
// against the time the protocol itself makes the scan spend.

#include "bench_support.h"
#include "sim/sim_bus.h"
#include "vorel_connect/vorel_connect_in_process.h"
#include "vorel_connect/vorel_wireless_system.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <set>

namespace {

const QString kPort = QStringLiteral("sim://bench");


void BM_ScanDefaultScenario(benchmark::State& state)
{
    double floorMs = 0.0;
    double briefFloorMs = 0.0;
    double durationMs = 0.0;
    int found = 0;
    for (auto _ : state) {
        VorelWirelessSystem::resetForTests();
        orvane::sim::SimBus bus; // the built-in default scenario
        orvane::bench::registerSimPort(kPort, bus);
        VorelConnect::setConnectableAddressOverride(QStringList{kPort});

        QElapsedTimer t;
        t.start();
        QCoro::waitFor(VorelWirelessSystem::startScanChannel([](const auto&) {}, [](const auto&) {}));
        const double elapsed = t.nsecsElapsed() / 1e6;
        state.SetIterationTime(elapsed / 1000.0);
        durationMs += elapsed;
        found = VorelWirelessSystem::getFoundChannelCount();

        // What the protocol makes this scan spend: the settling pause, the pause
        // after the remote-control command, 80 ms for every silent address and one
        // round trip of the simulator (its reply latency) for every answered request.
        const QList<int> addresses = bus.addresses();
        const std::set<int> present(addresses.begin(), addresses.end());
        int answered = 0;
        int silent = 0;
        for (const auto& e : bus.trafficLog()) {
            if (e.address == 0 || present.count(e.address))
                ++answered;
            else if (e.letter == 'A')
                ++silent;
        }
        const double latency = bus.timing().latencyMs;
        floorMs += 200.0 + 200.0 + 80.0 * silent + latency * answered;
        briefFloorMs += 200.0 + 350.0 + 200.0 + 80.0 * silent + latency * (answered - 1);
        state.counters["silent"] = silent;
        state.counters["answered"] = answered;

        VorelWirelessSystem::resetForTests();
        VorelConnect::setConnectableAddressOverride(std::nullopt);
        VorelConnectInProcess::unregisterPort(kPort);
        QCoreApplication::processEvents();
    }
    const double n = double(state.iterations());
    state.counters["found"] = found;
    state.counters["scan_ms"] = durationMs / n;
    state.counters["floor_ms"] = floorMs / n;
    state.counters["ratio"] = durationMs / floorMs;
    state.counters["floor350_ms"] = briefFloorMs / n;
    state.counters["ratio350"] = durationMs / briefFloorMs;
}
BENCHMARK(BM_ScanDefaultScenario)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    return orvane::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
