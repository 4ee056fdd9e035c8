// Pieces every benchmark here shares: the main, the 64-channel simulated bus,
// and the process's own resource readers.
#pragma once

#include "providers/vorel_providers.h"
#include "sim/sim_bus.h"
#include "sim/sim_scenario.h"
#include "utils/process_stats.h"
#include "utils/provider_container.h"
#include "vorel_connect/vorel_connect_in_process.h"
#include "vorel_connect/vorel_wireless_system.h"

#include <QByteArray>
#include <QPointer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QString>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <type_traits>

namespace orvane::bench {

// Runs the benchmarks named on the command line inside a Qt application of
// type App; widget benchmarks default to the offscreen platform.
template <class App>
int runBenchmarks(int argc, char** argv)
{
    if constexpr (std::is_base_of_v<QGuiApplication, App>) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    App app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

using orvane::processCpuSeconds;
using orvane::threadCpuSeconds;

using orvane::residentMiB;

// Lets the event loop run for ms milliseconds.
inline void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// What differs between the benchmarks' 64-channel buses.
struct Scenario64 {
    int seed = 3;
    double noiseFloorDbuv = 0.0;
    double jitterDb = 0.4;
    double latencyMs = 0.0;
    bool pacing = false;
    int levelSpreadDb = 11;     // transmitter level 30 + address % spread dBuV
    bool calibration = true;    // explicit level calibration on every channel
    bool eqOnDuv8 = false;      // "eq": 3 on the DUV-8 channels
};

// Sixteen receivers of four channels (addresses 01..64), DUV-8 and DUV-7
// alternating, every transmitter on.
inline QByteArray scenario64Json(const Scenario64& p)
{
    QString units;
    for (int unit = 0; unit < 16; ++unit) {
        const bool duv8 = unit % 2 == 0;
        QString channels;
        for (int k = 1; k <= 4; ++k) {
            const int a = unit * 4 + k;
            if (!channels.isEmpty())
                channels += ",";
            channels += QStringLiteral(R"({"address": %1, "name": "CH%1", %2
                "group": 1, "channel": %3, "squelch": 2, %4
                "transmitter": {"levelDbuv": %5, "audio": 4, "battery": 4}})")
                            .arg(a)
                            .arg(p.calibration
                                     ? QStringLiteral(
                                           R"("calibration": {"aLow": 40, "aHigh": 200, "bLow": 40, "bHigh": 200},)")
                                     : QString())
                            .arg(k)
                            .arg(duv8 && p.eqOnDuv8 ? QStringLiteral(R"("eq": 3,)") : QString())
                            .arg(30 + a % p.levelSpreadDb);
        }
        if (!units.isEmpty())
            units += ",";
        units += QStringLiteral(R"({"name": "U%1", "model": "%2", "modelCode": "%3", "firmware": "1.05",
            "tuningRange": {"startMhz": 470.0, "steps": 5520},
            "groupPlan": {"groups": 6, "channels": 12, "firstMhz": 470.6, "channelStepKhz": 2350, "groupStepKhz": 22000},
            %4 "channels": [%5]})")
                     .arg(unit)
                     .arg(duv8 ? "DUV-8" : "DUV-7")
                     .arg(duv8 ? "810" : "720")
                     .arg(duv8 ? QStringLiteral(R"("maxEq": 10,)") : QString())
                     .arg(channels);
    }
    return QStringLiteral(R"({"seed": %1, "noiseFloorDbuv": %2, "jitterDb": %3,
        "timing": {"latencyMs": %4, "pacing": %5, "duvSilenceMs": 5000},
        "units": [%6], "carriers": [], "tvStations": []})")
        .arg(p.seed)
        .arg(p.noiseFloorDbuv)
        .arg(p.jitterDb)
        .arg(p.latencyMs)
        .arg(p.pacing ? "true" : "false")
        .arg(units)
        .toUtf8();
}

// Puts `bus` on the named in-process port, as an adapter the bus scan can open.
inline void registerSimPort(const QString& port, orvane::sim::SimBus& bus)
{
    QPointer<orvane::sim::SimBus> weakBus(&bus);
    VorelConnectInProcess::registerPort(port, [weakBus](VorelConnectInProcess* link) {
        QPointer<VorelConnectInProcess> weakLink(link);
        auto c = std::make_shared<QMetaObject::Connection>(
            QObject::connect(weakBus.data(), &orvane::sim::SimBus::transmit, link, [weakLink](const QByteArray& b) {
                if (weakLink)
                    weakLink->deliver(b);
            }));
        VorelConnectInProcess::Peer peer;
        peer.write = [weakBus](const QByteArray& b) {
            if (weakBus)
                weakBus->receive(b);
        };
        peer.closed = [c] { QObject::disconnect(*c); };
        return peer;
    });
}

// Scans the 64-channel bus of `scenarioJson` on the in-process port `port`
// and runs body(ref, bus) once every channel is found; skips the benchmark
// otherwise. The port and the found channels are gone afterwards.
template <typename Body>
void withScannedBus(benchmark::State& state, const QString& port, const QByteArray& scenarioJson, Body body)
{
    orvane::sim::SimScenarioError error;
    auto scenario = orvane::sim::parseScenario(scenarioJson, &error);
    if (!scenario) {
        state.SkipWithError(error.message().toStdString().c_str());
        return;
    }
    orvane::sim::SimBus bus(*scenario);
    VorelWirelessSystem::resetForTests();
    registerSimPort(port, bus);
    VorelConnect::setConnectableAddressOverride(QStringList{port});
    {
        ProviderContainer ref;
        QCoro::waitFor(VorelProviders::startScan(ref));
        if (VorelWirelessSystem::getFoundChannelCount() != 64)
            state.SkipWithError("the simulated bus did not answer with 64 channels");
        else
            body(ref, bus);
        VorelWirelessSystem::resetForTests();
    }
    VorelConnect::setConnectableAddressOverride(std::nullopt);
    VorelConnectInProcess::unregisterPort(port);
}

} // namespace orvane::bench
