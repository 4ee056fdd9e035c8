// What a rescan costs the UI thread in one pass of the event loop, with all 64
// channels on screen (a window 2800 pixels tall):
//   - a full repaint of the scanner grid, which a found channel's new row
//     causes while the scan runs;
//   - the Monitor page building its 64 strips when the scan ends.
// longest_ms is the longest single pass of the event loop: what the operator
// meets as a stall; mean_ms is the whole repaint or the whole build.

#include "bench_support.h"
#include "providers/global_provider.h"
#include "providers/monitor_notifier.h"
#include "views/monitor_page.h"
#include "views/receiver_scanner_view.h"
#include "vorel_connect/vorel_wireless_system.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>
#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

const QString kPort = QStringLiteral("sim://bench");
using orvane::bench::spin;

void BM_ScannerGridFullRepaint64(benchmark::State& state)
{
    orvane::bench::withScannedBus(state, kPort, orvane::bench::scenario64Json({}), [&](ProviderContainer& ref, auto&) {
        ReceiverScannerView view(ref, ReceiverScannerMode::main);
        view.resize(1400, 2800);
        view.show();
        // A main-mode scanner shown for the first time scans the bus itself.
        spin(500);
        for (int i = 0; i < 600 && VorelWirelessSystem::isScanning(); ++i)
            spin(100);
        spin(500);
        QWidget* viewport = view.grid()->viewport();
        double longestMs = 0, totalMs = 0;
        for (auto _ : state) {
            QElapsedTimer t;
            t.start();
            viewport->repaint();
            const double ms = t.nsecsElapsed() / 1e6;
            state.SetIterationTime(ms / 1000.0);
            longestMs = std::max(longestMs, ms);
            totalMs += ms;
        }
        state.counters["rows"] = view.grid()->model()->rowCount();
        state.counters["mean_ms"] = totalMs / double(state.iterations());
        state.counters["longest_ms"] = longestMs;
    });
}
BENCHMARK(BM_ScannerGridFullRepaint64)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_MonitorStripsBuild64(benchmark::State& state)
{
    orvane::bench::withScannedBus(state, kPort, orvane::bench::scenario64Json({}), [&](ProviderContainer& ref, auto&) {
        auto& monitor = ref.notifier(gMonitorProvider);
        monitor.selectAll(ref);
        const std::vector<int> all = monitor.selectedAddressList;
        ref.set(gHomeTabProvider, 2);
        MonitorPage page(ref);
        page.resize(1400, 2800);
        page.show();
        page.closeEndDrawer();
        spin(1000);
        double longestMs = 0, totalMs = 0;
        int passes = 0;
        for (auto _ : state) {
            monitor.setSelectedAddressList({}, ref);
            spin(200);
            // The list comes back; the strips are made, laid out and painted
            // over one or more passes of the event loop, each timed alone.
            QElapsedTimer t;
            t.start();
            monitor.setSelectedAddressList(all, ref);
            page.repaint();
            double passMs = t.nsecsElapsed() / 1e6, builtMs = passMs;
            longestMs = std::max(longestMs, passMs);
            ++passes;
            while (page.stripCount() < int(all.size())) {
                t.restart();
                QCoreApplication::processEvents();
                page.repaint();
                passMs = t.nsecsElapsed() / 1e6;
                builtMs += passMs;
                longestMs = std::max(longestMs, passMs);
                ++passes;
            }
            state.SetIterationTime(builtMs / 1000.0);
            totalMs += builtMs;
            spin(200);
        }
        state.counters["strips"] = page.stripCount();
        state.counters["passes"] = double(passes) / double(state.iterations());
        state.counters["mean_ms"] = totalMs / double(state.iterations());
        state.counters["longest_ms"] = longestMs;
    });
}
BENCHMARK(BM_MonitorStripsBuild64)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    return orvane::bench::runBenchmarks<QApplication>(argc, argv);
}
