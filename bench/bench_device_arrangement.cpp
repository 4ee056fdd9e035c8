// The Device Arrangement page with a large arrangement against the simulated
// 64-channel bus (in process, so the simulator's work runs on the UI thread
// too): racks of four-slot receivers, receiver j binding address j % 64 + 1 in
// slot j % 4. Two sizes: 16 racks of 4 receivers (256 tiles) and the largest
// file the console accepts, 64 racks of 64 receivers (16384 tiles).
//
// Load_to_drawn: from the start of the load to the first paint of the page
// with the racks in view built (racks below it are built when they scroll
// into view). Max_stall: the longest the event loop went without turning
// during the load and the first paint, and while the list is then scrolled a
// screen at a time to its end (every rack built on the way). Polling: the UI
// thread's share of a core and the resident memory while the bound tiles poll.
#include "bench_support.h"
#include "models/racks_model.h"
#include "providers/global_provider.h"
#include "providers/rack_manager_provider.h"
#include "providers/vorel_providers.h"
#include "sim/sim_bus.h"
#include "sim/sim_scenario.h"
#include "utils/provider_container.h"
#include "views/dev_arr_channel_widget.h"
#include "views/dev_arr_rack_widget.h"
#include "views/dev_arr_receiver_widget.h"
#include "views/device_arrangement_page.h"
#include "views/receiver_scanner_view.h"
#include "vorel_connect/vorel_wireless_system.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <qcoro/qcorotask.h>

namespace {

const QString kPort = QStringLiteral("sim://bench-racks");
constexpr int kSlots = 4;

using orvane::bench::residentMiB;
using orvane::bench::spin;
using orvane::bench::threadCpuSeconds;

// Receiver j holds address j % 64 + 1 in slot j % 4.
QByteArray arrangementFile(int racks, int receivers)
{
    QByteArray out = "[";
    for (int r = 0; r < racks; ++r) {
        if (r)
            out += ",";
        out += "{\"name\":\"RACK" + QByteArray::number(r + 1) + "\",\"receivers\":[";
        for (int k = 0; k < receivers; ++k) {
            const int j = r * receivers + k;
            if (k)
                out += ",";
            QByteArray list;
            for (int s = 0; s < kSlots; ++s)
                list += (s ? "," : "") + QByteArray::number(s == j % kSlots ? j % 64 + 1 : 0);
            out += "{\"name\":\"RX" + QByteArray::number(k + 1) + "\",\"channelType\":4,\"address_list\":[" + list +
                   "]}";
        }
        out += "]}";
    }
    return out + "]";
}

class PaintProbe : public QObject {
public:
    qint64 paints = 0;
    std::function<void()> onPaint;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) {
            ++paints;
            if (onPaint)
                onPaint();
        }
        return QObject::eventFilter(o, e);
    }
};

// The longest time the event loop went without turning, from a precise 1 ms timer.
class StallProbe {
public:
    StallProbe()
    {
        _timer.setTimerType(Qt::PreciseTimer);
        _timer.setInterval(1);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            const qint64 now = _clock.nsecsElapsed();
            _maxNs = std::max(_maxNs, now - _last);
            _last = now;
        });
    }
    void start()
    {
        _maxNs = 0;
        _clock.start();
        _last = 0;
        _timer.start();
    }
    double stopMs()
    {
        _timer.stop();
        _maxNs = std::max(_maxNs, _clock.nsecsElapsed() - _last);
        return double(_maxNs) * 1e-6;
    }

private:
    QTimer _timer;
    QElapsedTimer _clock;
    qint64 _last = 0;
    qint64 _maxNs = 0;
};

bool allRacksBuilt(const DeviceArrangementPage& page)
{
    for (auto* rack : page.rackWidgets())
        if (!rack->isBuilt())
            return false;
    return true;
}

int builtTiles(const DeviceArrangementPage& page)
{
    int n = 0;
    for (auto* rack : page.rackWidgets())
        for (auto* row : rack->rows())
            n += static_cast<int>(row->tiles().size());
    return n;
}

void BM_DeviceArrangement(benchmark::State& state)
{
    const int racks = int(state.range(1));
    const int receivers = int(state.range(2));
    orvane::sim::SimScenarioError error;
    auto scenario = orvane::sim::parseScenario(orvane::bench::scenario64Json({.seed = 7,
                                                                               .noiseFloorDbuv = 2.0,
                                                                               .jitterDb = 1.5,
                                                                               .latencyMs = 2.0,
                                                                               .pacing = true,
                                                                               .levelSpreadDb = 7,
                                                                               .calibration = false,
                                                                               .eqOnDuv8 = true}),
                                               &error);
    if (!scenario) {
        state.SkipWithError(error.message().toStdString().c_str());
        return;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("racks.json"));
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(arrangementFile(racks, receivers));
    }
    orvane::sim::SimBus bus(*scenario);
    VorelWirelessSystem::resetForTests();
    orvane::bench::registerSimPort(kPort, bus);
    VorelConnect::setConnectableAddressOverride(QStringList{kPort});
    {
        ProviderContainer ref;
        auto page = std::make_unique<DeviceArrangementPage>(ref, std::function<void(int)>{}, nullptr);
        page->resize(1400, 830 - 111);
        page->show();
        // The page's scanner finds the bus by itself.
        QElapsedTimer scanWait;
        scanWait.start();
        while (!page->scanner()->scanFinished() && scanWait.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (VorelWirelessSystem::getFoundChannelCount() != 64) {
            state.SkipWithError("the simulated bus did not answer with 64 channels");
            return;
        }
        spin(200);

        RackManager& model = rackManager(ref);
        PaintProbe probe;
        qint64 drawnNs = -1;
        QElapsedTimer sinceLoad;
        probe.onPaint = [&] {
            if (drawnNs < 0 && int(page->rackWidgets().size()) == racks && !page->rackWidgets()[0]->rows().empty())
                drawnNs = sinceLoad.nsecsElapsed();
        };
        page->installEventFilter(&probe);
        StallProbe stalls;
        stalls.start();
        sinceLoad.start();
        const double cpu0 = threadCpuSeconds();
        const bool loaded = QCoro::waitFor(model.load(path));
        while (drawnNs < 0 && sinceLoad.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const double loadCpu = threadCpuSeconds() - cpu0;
        const double loadStallMs = stalls.stopMs();
        page->removeEventFilter(&probe);
        if (!loaded || drawnNs < 0) {
            state.SkipWithError("the arrangement was not loaded and drawn");
            return;
        }
        const int tilesAtFirstScreen = builtTiles(*page);

        // A screen at a time to the end, as a fast operator would scroll.
        QScrollBar* bar = page->rackList()->verticalScrollBar();
        stalls.start();
        QElapsedTimer scrolling;
        scrolling.start();
        while (!allRacksBuilt(*page) && scrolling.elapsed() < 120000) {
            bar->setValue(bar->value() + page->rackList()->viewport()->height());
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        const double scrollMs = double(scrolling.nsecsElapsed()) * 1e-6;
        const double scrollStallMs = stalls.stopMs();
        spin(3000); // the first levels of every bound tile

        PaintProbe counter;
        qApp->installEventFilter(&counter);
        const qint64 requestsBefore = bus.trafficLog().size();
        for (auto _ : state) {
            counter.paints = 0;
            QElapsedTimer wall;
            wall.start();
            const double cpuStart = threadCpuSeconds();
            spin(int(state.range(0)));
            const double cpu = threadCpuSeconds() - cpuStart;
            const double secs = double(wall.nsecsElapsed()) * 1e-9;
            state.counters["load_to_drawn_ms"] = double(drawnNs) * 1e-6;
            state.counters["load_cpu_ms"] = loadCpu * 1e3;
            state.counters["load_max_stall_ms"] = loadStallMs;
            state.counters["tiles_at_first_screen"] = tilesAtFirstScreen;
            state.counters["scroll_to_end_ms"] = scrollMs;
            state.counters["scroll_max_stall_ms"] = scrollStallMs;
            state.counters["tiles"] = builtTiles(*page);
            state.counters["polling_ui_cpu_percent"] = 100.0 * cpu / secs;
            state.counters["repaints_per_s"] = double(counter.paints) / secs;
            state.counters["requests_per_s"] = double(bus.trafficLog().size() - requestsBefore) / secs;
            state.counters["rss_MiB"] = residentMiB();
        }
        qApp->removeEventFilter(&counter);
        page.reset();
        VorelWirelessSystem::resetForTests();
    }
    VorelConnect::setConnectableAddressOverride(std::nullopt);
    VorelConnectInProcess::unregisterPort(kPort);
}

// Polling time, racks, receivers per rack.
BENCHMARK(BM_DeviceArrangement)
    ->Args({10000, 16, 4})
    ->Args({5000, 64, 64})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    return orvane::bench::runBenchmarks<QApplication>(argc, argv);
}
