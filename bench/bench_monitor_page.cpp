// The Monitor page with 64 live strips against the simulated bus (in process,
// so the simulator's own work is counted on the UI thread as well): CPU share
// of the UI thread, widget repaints per second and resident memory.
//
// Two window sizes: the design's initial window (1400 x 830, two lines of
// strips on screen, the rest scrolled away) and one tall enough to show all
// 64 strips at once.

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
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <ctime>

namespace {

const QString kPort = QStringLiteral("sim://bench");

// Sixteen receivers of four channels, DUV-8 and DUV-7 alternating.
QByteArray scenarioJson()
{
    QString units;
    for (int unit = 0; unit < 16; ++unit) {
        const bool duv8 = unit % 2 == 0;
        QString channels;
        for (int i = 0; i < 4; ++i) {
            const int a = unit * 4 + i + 1;
            if (!channels.isEmpty())
                channels += ",";
            channels += QStringLiteral(R"({"address": %1, "name": "CH%1", "group": 1, "channel": %2,
                "squelch": 2, %3 "transmitter": {"levelDbuv": %4, "audio": 4, "battery": 4}})")
                            .arg(a)
                            .arg(i + 1)
                            .arg(duv8 ? QStringLiteral(R"("eq": 3,)") : QString())
                            .arg(30.0 + a % 7);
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
    // Live levels: a little jitter so that the meters move.
    return QStringLiteral(R"({"seed": 7, "noiseFloorDbuv": 2.0, "jitterDb": 1.5,
        "timing": {"latencyMs": 2.0, "pacing": true, "duvSilenceMs": 5000},
        "units": [%1], "carriers": [], "tvStations": []})")
        .arg(units)
        .toUtf8();
}

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double residentMiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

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

void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void runMonitorPage(benchmark::State& state, QSize window)
{
    orvane::sim::SimScenarioError error;
    auto scenario = orvane::sim::parseScenario(scenarioJson(), &error);
    if (!scenario) {
        state.SkipWithError(error.message().toStdString().c_str());
        return;
    }
    orvane::sim::SimBus bus(*scenario);
    VorelWirelessSystem::resetForTests();
    QPointer<orvane::sim::SimBus> weakBus(&bus);
    VorelConnectInProcess::registerPort(kPort, [weakBus](VorelConnectInProcess* link) {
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
    VorelConnect::setConnectableAddressOverride(QStringList{kPort});

    {
        ProviderContainer ref;
        QCoro::waitFor(VorelProviders::startScan(ref));
        const int found = VorelWirelessSystem::getFoundChannelCount();
        if (found != 64) {
            state.SkipWithError("the simulated bus did not answer with 64 channels");
            return;
        }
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
            spin(int(state.range(0)));
            const double cpu = threadCpuSeconds() - cpu0;
            const double secs = double(wall.nsecsElapsed()) * 1e-9;
            state.counters["ui_cpu_percent"] = 100.0 * cpu / secs;
            state.counters["repaints_per_s"] = double(counter.paints) / secs;
            state.counters["rss_MiB"] = residentMiB();
            state.counters["requests_per_s"] = double(bus.trafficLog().size() - readsBefore) / secs;
            state.counters["strips"] = page->stripCount();
        }
        qApp->removeEventFilter(&counter);
        page.reset();
        VorelWirelessSystem::resetForTests();
    }
    VorelConnect::setConnectableAddressOverride(std::nullopt);
    VorelConnectInProcess::unregisterPort(kPort);
}

void BM_MonitorPage64_InitialWindow(benchmark::State& state) { runMonitorPage(state, QSize(1400, 830 - 111)); }
void BM_MonitorPage64_AllStripsOnScreen(benchmark::State& state) { runMonitorPage(state, QSize(1400, 2800)); }

BENCHMARK(BM_MonitorPage64_InitialWindow)->Arg(10000)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_MonitorPage64_AllStripsOnScreen)->Arg(10000)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
