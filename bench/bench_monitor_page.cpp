// The Monitor page with 64 live strips against the simulated bus (in process,
// so the simulator's own work is counted on the UI thread as well): CPU share
// of the UI thread, widget repaints per second and resident memory.
//
// Two window sizes: the design's initial window (1400 x 830, two lines of
// strips on screen, the rest scrolled away) and one tall enough to show all
// 64 strips at once.

#include "bench_support.h"
#include "providers/global_provider.h"
#include "providers/monitor_notifier.h"
#include "providers/vorel_providers.h"
#include "sim/sim_bus.h"
#include "sim/sim_scenario.h"
#include "utils/provider_container.h"
#include "views/monitor_page.h"
#include "vorel_connect/vorel_connect_in_process.h"
#include "vorel_connect/vorel_wireless_system.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

namespace {

const QString kPort = QStringLiteral("sim://bench");

QByteArray scenarioJson()
{
    // Live levels: a little jitter so that the meters move.
    return orvane::bench::scenario64Json({.seed = 7,
                                          .noiseFloorDbuv = 2.0,
                                          .jitterDb = 1.5,
                                          .latencyMs = 2.0,
                                          .pacing = true,
                                          .levelSpreadDb = 7,
                                          .calibration = false,
                                          .eqOnDuv8 = true});
}

using orvane::bench::residentMiB;
using orvane::bench::spin;
using orvane::bench::threadCpuSeconds;

class PaintCounter : public QObject {
public:
    qint64 paints = 0;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(o, e);
    }
};

void runMonitorPage(benchmark::State& state, QSize window)
{
    orvane::bench::withScannedBus(state, kPort, scenarioJson(), [&](ProviderContainer& ref, orvane::sim::SimBus& bus) {
        ref.set(gHomeTabProvider, 2);
        auto page = std::make_unique<MonitorPage>(ref);
        page->resize(window);
        page->show();
        page->closeEndDrawer();
        spin(3000); // every strip's init reads, the first levels, the drawer closing

        PaintCounter counter;
        qApp->installEventFilter(&counter);
        const qint64 readsBefore = bus.trafficLog().size();
        for (auto _ : state) {
            counter.paints = 0;
            QElapsedTimer wall;
            wall.start();
            const double cpu0 = threadCpuSeconds();
            const double proc0 = orvane::bench::processCpuSeconds();
            spin(int(state.range(0)));
            const double cpu = threadCpuSeconds() - cpu0;
            const double proc = orvane::bench::processCpuSeconds() - proc0;
            const double secs = double(wall.nsecsElapsed()) * 1e-9;
            state.counters["ui_cpu_percent"] = 100.0 * cpu / secs;
            // Every thread of the console: the link's work may run beside the UI thread.
            state.counters["process_cpu_percent"] = 100.0 * proc / secs;
            state.counters["repaints_per_s"] = double(counter.paints) / secs;
            state.counters["rss_MiB"] = residentMiB();
            state.counters["requests_per_s"] = double(bus.trafficLog().size() - readsBefore) / secs;
            state.counters["strips"] = page->stripCount();
        }
        qApp->removeEventFilter(&counter);
    });
}

void BM_MonitorPage64_InitialWindow(benchmark::State& state) { runMonitorPage(state, QSize(1400, 830 - 111)); }
// The same page with the link's engine on a thread of its own, as a serial or TCP
// port has it (the simulator itself stays on the UI thread and is counted there).
void BM_MonitorPage64_InitialWindowEngineOnItsOwnThread(benchmark::State& state)
{
    VorelConnectInProcess::setEngineOnOwnThread(true);
    runMonitorPage(state, QSize(1400, 830 - 111));
    VorelConnectInProcess::setEngineOnOwnThread(false);
}
void BM_MonitorPage64_AllStripsOnScreen(benchmark::State& state) { runMonitorPage(state, QSize(1400, 2800)); }

BENCHMARK(BM_MonitorPage64_InitialWindow)->Arg(10000)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_MonitorPage64_InitialWindowEngineOnItsOwnThread)->Arg(10000)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_MonitorPage64_AllStripsOnScreen)->Arg(10000)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    return orvane::bench::runBenchmarks<QApplication>(argc, argv);
}
