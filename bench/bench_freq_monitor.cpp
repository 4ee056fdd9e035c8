// The RF monitor: a 10-minute recording against the simulated bus, compressed
// with the time scale (1 ms pauses) and a wall clock that runs 100 times
// faster, so that the 30 s pruning is met as often as in a real run; and the
// chart's paint with 600 samples per trace.
//
//   bench_freq_monitor --benchmark_filter=TenMinute
//   bench_freq_monitor --benchmark_filter=Paint

#include "bench_support.h"
#include "my_uikits/qv_line_chart.h"
#include "providers/freq_monitor_notifier.h"
#include "providers/global_provider.h"
#include "providers/vorel_providers.h"
#include "sim/sim_bus.h"
#include "sim/sim_scenario.h"
#include "utils/provider_container.h"
#include "utils/time_scale.h"
#include "views/freq_monitor_chart.h"
#include "vorel_connect/vorel_connect_in_process.h"
#include "vorel_connect/vorel_wireless_system.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>

namespace {

const QString kPort = QStringLiteral("sim://bench-rf");
constexpr double kScale = 0.01;
constexpr int kAddress = 5; // a DUV-7: two traces

using orvane::bench::residentMiB;
using orvane::bench::spin;

// A simulated 64-channel bus on a named in-process port, for as long as it lives.
struct Bus {
    std::unique_ptr<orvane::sim::SimBus> bus;
    bool ok = false;

    Bus()
    {
        orvane::sim::SimScenarioError error;
        auto scenario = orvane::sim::parseScenario(
            orvane::bench::scenario64Json({.seed = 5, .noiseFloorDbuv = 2.0, .jitterDb = 6.0, .latencyMs = 0.0}),
            &error);
        if (!scenario)
            return;
        bus = std::make_unique<orvane::sim::SimBus>(*scenario);
        VorelWirelessSystem::resetForTests();
        orvane::bench::registerSimPort(kPort, *bus);
        VorelConnect::setConnectableAddressOverride(QStringList{kPort});
        ok = true;
    }
    ~Bus()
    {
        VorelWirelessSystem::resetForTests();
        VorelConnect::setConnectableAddressOverride(std::nullopt);
        VorelConnectInProcess::unregisterPort(kPort);
    }
};

void BM_FreqMonitor_TenMinuteRun(benchmark::State& state)
{
    Bus bus;
    if (!bus.ok) {
        state.SkipWithError("scenario");
        return;
    }
    ProviderContainer ref;
    QCoro::waitFor(VorelProviders::startScan(ref));
    if (!VorelWirelessSystem::getChannel(kAddress)) {
        state.SkipWithError("the simulated bus did not answer");
        return;
    }
    orvane::setTimeScale(kScale);
    ref.set(gSelectedAddressProvider, kAddress);
    FreqMonitorChart chart(ref); // a live chart, as on screen
    chart.resize(1000, 600);
    chart.show();

    auto& m = VorelProviders::getRfMonitorProvider(ref, kAddress)->read();
    m.initWithAddress(kAddress);
    const std::int64_t t0 = FreqMonitorNotifier::systemClockUs();
    QElapsedTimer real;
    real.start();
    m.setClock([&real, t0] { return t0 + static_cast<std::int64_t>(real.nsecsElapsed() / 1000 / kScale); });

    for (auto _ : state) {
        std::size_t maxSamples = 0;
        double maxSpan = 0;
        std::vector<double> rssByMinute;
        auto sub = m.addListener([&] {
            maxSamples = std::max(maxSamples, m.spotsA.size());
            if (!m.spotsA.empty())
                maxSpan = std::max(maxSpan, m.spotsA.back().x() - m.spotsA.front().x());
        });
        auto run = m.runRfMonitor();
        const double minute = 60.0;
        for (int k = 1; k <= 10; ++k) {
            while (m.lastTime - m.startTime < k * minute)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            rssByMinute.push_back(residentMiB());
        }
        m.stopSpectrum();
        QCoro::waitFor(std::move(run));
        const double seconds = m.lastTime - m.startTime;
        state.counters["recorded_s"] = seconds;
        state.counters["max_samples_per_list"] = double(maxSamples);
        state.counters["max_list_span_s"] = maxSpan;
        state.counters["samples_per_s"] = double(m.spotsA.size()) / std::min(seconds, maxSpan);
        state.counters["rss_MiB_min1"] = rssByMinute.front();
        state.counters["rss_MiB_min10"] = rssByMinute.back();
        state.counters["chart_paints"] = chart.chart()->paintCount();
        std::printf("RSS by minute (MiB):");
        for (double r : rssByMinute)
            std::printf(" %.1f", r);
        std::printf("\n");
    }
    orvane::setTimeScale(1.0);
}

// One paint of the chart with 600 samples in each of two traces, as while
// recording: every frame a new sample, the window moves, the labels and the
// grid are drawn anew (the background cache does not survive a moving window).
void BM_FreqMonitorChart_Paint600(benchmark::State& state)
{
    ProviderContainer ref;
    ref.set(gSelectedAddressProvider, kAddress);
    auto& m = VorelProviders::getRfMonitorProvider(ref, kAddress)->read();
    m.isDualAntenna = true;
    m.chartState = SpectrumChartState::running;
    const double start = 1765900000.0;
    const double step = 0.1;
    std::uint32_t noise = 1;
    const auto level = [&noise](double base) {
        noise = noise * 1664525u + 1013904223u;
        return base + double(noise >> 24) / 32.0; // a ragged trace, with drop-outs below 19.6
    };
    for (int i = 0; i < 600; ++i) {
        const double x = start + i * step;
        m.spotsA.push_back({x, level(i % 97 < 10 ? 5 : 25)});
        m.spotsB.push_back({x, level(i % 97 < 10 ? 3 : 22)});
    }
    m.startTime = start;
    m.lastTime = m.spotsA.back().x();
    FreqMonitorChart chart(ref);
    chart.resize(state.range(0), 600);
    chart.show();
    spin(50);
    auto* plot = chart.chart();
    double x = m.lastTime;
    for (auto _ : state) {
        x += step;
        m.spotsA.erase(m.spotsA.begin());
        m.spotsB.erase(m.spotsB.begin());
        m.spotsA.push_back({x, level(25)});
        m.spotsB.push_back({x, level(22)});
        m.lastTime = x;
        m.selectedIndex = int(m.spotsA.size()) - 1;
        m.selectedTime = x;
        m.notifyListeners();
        plot->repaint();
    }
    state.counters["samples_per_trace"] = double(m.spotsA.size());
    state.counters["background_builds"] = plot->backgroundBuildCount();
}

} // namespace

BENCHMARK(BM_FreqMonitor_TenMinuteRun)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FreqMonitorChart_Paint600)->Arg(1000)->Arg(1400)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return orvane::bench::runBenchmarks<QApplication>(argc, argv); }
