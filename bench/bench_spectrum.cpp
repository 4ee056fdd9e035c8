// The spectrum sweep and its chart: a whole sweep of 470-608 MHz at 25 kHz
// through the Frequency Analysis page against vorel-sim paced like a
// 115200-baud line (wall time against the wire's own floor, console CPU per
// point, paint time of the frames during the sweep), and the chart's paint
// with 19,281 spots at 1400 x 830.

#include "bench_support.h"
#include "my_uikits/qv_line_chart.h"
#include "my_uikits/vorel_button_factory.h"
#include "providers/global_provider.h"
#include "providers/vorel_providers.h"
#include "views/freq_spectrum_chart.h"
#include "views/freq_spectrum_home.h"
#include "views/frequency_analysis_page.h"
#include "vorel_connect/vorel_connect.h"
#include "vorel_connect/vorel_connect_threaded.h"
#include "vorel_connect/vorel_wireless_system.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryFile>
#include <qcoro/qcorotask.h>

#include <QTimer>

#include <algorithm>
#include <optional>
#include <memory>
#include <vector>

namespace {

// 21 bytes on the wire per point: the tune request and its level reply.
constexpr double kBytesPerPoint = 21;
constexpr double kByteUs = 86.8;

// Measures how long each paint of one widget takes.
class PaintTimer : public QObject {
public:
    explicit PaintTimer(QWidget* w) { w->installEventFilter(this); }
    std::vector<double> ms;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() != QEvent::Paint || _inside)
            return false;
        _inside = true;
        QElapsedTimer t;
        t.start();
        watched->event(e); // the widget's own paint, timed (QObject::event is public)
        ms.push_back(t.nsecsElapsed() / 1e6);
        _inside = false;
        return true;
    }

private:
    bool _inside = false;
};

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// vorel-sim on a free loopback port with the 64-channel bus, paced, no latency.
struct SimProcess {
    QProcess process;
    QTemporaryFile scenario;
    QString port;

    bool start()
    {
        orvane::bench::Scenario64 p;
        p.pacing = true;
        p.latencyMs = 0;
        if (!scenario.open())
            return false;
        scenario.write(orvane::bench::scenario64Json(p));
        scenario.flush();
        const QString sim = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/vorel-sim");
        process.start(sim, {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--scenario"),
                            scenario.fileName()});
        if (!process.waitForStarted(5000))
            return false;
        QByteArray out;
        while (!out.contains('\n') && process.waitForReadyRead(5000))
            out += process.readAllStandardOutput();
        const int at = out.indexOf("127.0.0.1:");
        if (at < 0)
            return false;
        port = QStringLiteral("tcp://") + QString::fromLatin1(out.mid(at).trimmed());
        return true;
    }
    ~SimProcess()
    {
        process.terminate();
        process.waitForFinished(3000);
    }
};

// How a sweep is driven: through the page (the run button, the chart painting
// every frame), through the page with the UI thread held up for 300 ms in the
// middle, or headless (the notifier alone, as `orvane --sweep` runs it).
enum class SweepMode { page, pageWithBlock, headless };

// One process of vorel-sim for every sweep benchmark of a run: the side-by-side
// figures compare sweeps of the same bus.
SimProcess* sharedSim()
{
    static std::unique_ptr<SimProcess> sim;
    static bool started = false;
    if (!started) {
        started = true;
        sim = std::make_unique<SimProcess>();
        if (!sim->start())
            sim.reset();
    }
    return sim.get();
}

void runSweep(benchmark::State& state, SweepMode mode)
{
    SimProcess* sim = sharedSim();
    if (!sim) {
        state.SkipWithError("vorel-sim did not start");
        return;
    }
    for (auto _ : state) {
        VorelWirelessSystem::resetForTests();
        VorelConnect::setConnectableAddressOverride(QStringList{sim->port});
        auto ref = std::make_unique<ProviderContainer>();
        QCoro::waitFor(VorelProviders::startScan(*ref));
        std::unique_ptr<FrequencyAnalysisPage> page;
        std::unique_ptr<PaintTimer> paints;
        auto holder = VorelProviders::getChannelProvider(*ref, 1);
        auto& spectrum = VorelProviders::getSpectrumProvider(*ref, 1)->read();
        if (mode == SweepMode::headless) {
            QCoro::waitFor(holder->read().initForSpectrumHome());
            QCoro::waitFor(spectrum.initWithAddress(1));
        } else {
            ref->set(gHomeTabProvider, 1);
            page = std::make_unique<FrequencyAnalysisPage>(*ref, [](int) {});
            page->resize(1400 + FrequencyAnalysisPage::kScannerWidth, 830);
            page->show();
            ref->set(gSelectedAddressProvider, 1);
        }
        while (spectrum.spots->size() < 5521)
            orvane::bench::spin(10);
        orvane::bench::spin(200);
        if (page)
            paints = std::make_unique<PaintTimer>(page->spectrumHome()->chart()->chart());

        int points = 0;
        bool blocked = false;
        auto counter = holder->read().listenSpectrum([&](const FrequencyStrength&) {
            ++points;
            // Half way: the UI thread is held up, as by a long paint or a modal
            // system call; the bus must not notice.
            if (mode == SweepMode::pageWithBlock && !blocked && points == 2761) {
                blocked = true;
                QTimer::singleShot(0, [] {
                    QElapsedTimer t;
                    t.start();
                    while (t.elapsed() < 300) {
                    }
                });
            }
        });
        auto link = VorelWirelessSystem::connection();
        // Counted where the exchanges are numbered: on the worker for a link that has one.
        const auto* threaded = dynamic_cast<const VorelConnectThreaded*>(link.get());
        const auto exchanges = [&] {
            return threaded ? threaded->exchangesOnTheWire() : link ? link->nextSequence() : 0;
        };
        const qint64 seq0 = exchanges();
        const double cpu0 = orvane::bench::processCpuSeconds();
        const double ui0 = orvane::bench::threadCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        std::optional<QCoro::Task<bool>> headless;
        if (page)
            page->spectrumHome()->runButton()->click();
        else
            headless.emplace(spectrum.runSpectrum(holder->shared(), false, 25));
        while (spectrum.chartState != SpectrumChartState::finish)
            orvane::bench::spin(5);
        const double wallS = wall.nsecsElapsed() / 1e9;
        const double cpuS = orvane::bench::processCpuSeconds() - cpu0;
        const double uiS = orvane::bench::threadCpuSeconds() - ui0;
        const qint64 commands = exchanges() - seq0;
        state.SetIterationTime(wallS);

        // The sweep's own points: the bottom twice, then every 25 kHz to the top.
        const int expected = static_cast<int>(spectrum.spots->size()) + 1;
        const double floorS = points * kBytesPerPoint * kByteUs / 1e6;
        state.counters["points"] = points;
        state.counters["lost_points"] = expected - points;
        state.counters["commands"] = static_cast<double>(commands);
        state.counters["wall_s"] = wallS;
        state.counters["floor_s"] = floorS;
        state.counters["ratio"] = wallS / floorS;
        state.counters["cpu_us_per_point"] = cpuS / points * 1e6;
        state.counters["ui_thread_core_pct"] = uiS / wallS * 100;
        if (paints) {
            state.counters["frames"] = static_cast<double>(paints->ms.size());
            state.counters["frame_ms_median"] = median(paints->ms);
            state.counters["frame_ms_p95"] = percentile(paints->ms, 0.95);
            state.counters["frame_ms_max"] =
                paints->ms.empty() ? 0 : *std::max_element(paints->ms.begin(), paints->ms.end());
        }

        counter.cancel();
        paints.reset();
        page.reset();
        headless.reset();
        ref.reset();
        VorelWirelessSystem::resetForTests();
        VorelConnect::setConnectableAddressOverride(std::nullopt);
    }
}

void BM_SweepHeadless(benchmark::State& state) { runSweep(state, SweepMode::headless); }
void BM_SweepThroughThePage(benchmark::State& state) { runSweep(state, SweepMode::page); }
void BM_SweepThroughThePageUiBlocked300ms(benchmark::State& state) { runSweep(state, SweepMode::pageWithBlock); }
BENCHMARK(BM_SweepHeadless)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_SweepThroughThePage)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_SweepThroughThePageUiBlocked300ms)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

// One frame of the chart with the widest range the receivers know (470-952
// MHz: 19,281 spots), measured; the background cache is warm.
void BM_ChartPaint19281Spots(benchmark::State& state)
{
    QvLineChart chart;
    chart.resize(1400, 830);
    chart.setXRange(470, 952);
    chart.setYRange(0, 60);
    chart.setPadding(QMargins(12, 14, 18, 0));
    chart.setLeftTitles(FreqSpectrumChart::leftTitles());
    std::vector<QvChartBand> bands;
    for (int k = 0; k < 60; ++k)
        bands.push_back({470.0 + 8 * k, 478.0 + 8 * k, QColor(255, 255, 255, k % 2 ? 10 : 22), QString::number(21 + k)});
    chart.setBands(bands);
    auto spots = std::make_shared<std::vector<QPointF>>();
    for (int i = 0; i < 19281; ++i) {
        const double x = 470.0 + i * 0.025;
        spots->push_back({x, 8 + 6 * std::sin(i * 0.37) + (i % 997 == 0 ? 40 : 0)});
    }
    chart.setSeries({{spots, FreqSpectrumChart::kTraceColor, 1, 0.3}});
    chart.setThreshold(19.6);
    chart.setMarkers({{(*spots)[9000], FreqSpectrumChart::kTraceColor}});
    chart.show();
    QImage target(chart.size() * chart.devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
    chart.render(&target); // warm the background cache
    std::vector<double> ms;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        chart.render(&target); // one paint, synchronously
        ms.push_back(t.nsecsElapsed() / 1e6);
        state.SetIterationTime(ms.back() / 1000.0);
    }
    state.counters["median_ms"] = median(ms);
}
BENCHMARK(BM_ChartPaint19281Spots)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

int main(int argc, char** argv)
{
    return orvane::bench::runBenchmarks<QApplication>(argc, argv);
}
