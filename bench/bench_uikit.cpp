// Paint cost of the meters, offscreen: one meter per paint, and the Monitor
// page's worth of them (64 strips of two RF bars, one AF bar and one battery).

#include "bench_support.h"
#include "my_uikits/qv_vertical_battery_level_bar.h"
#include "my_uikits/qv_vertical_interval_progress_bar.h"
#include "my_uikits/qv_vertical_smooth_progress_bar.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int kStrips = 64;

void renderOnce(QWidget& w, QImage& target)
{
    target.fill(Qt::transparent);
    w.render(&target, QPoint(), QRegion(), QWidget::DrawChildren);
    benchmark::DoNotOptimize(target.constBits());
}

QImage imageFor(const QWidget& w)
{
    return QImage(w.size(), QImage::Format_ARGB32_Premultiplied);
}

void BM_PaintBattery(benchmark::State& state)
{
    QvVerticalBatteryLevelBar bar(8, 3, 17);
    QImage img = imageFor(bar);
    for (auto _ : state)
        renderOnce(bar, img);
}
BENCHMARK(BM_PaintBattery)->Unit(benchmark::kMicrosecond);

void BM_PaintInterval(benchmark::State& state)
{
    QvVerticalIntervalProgressBar bar(4, 6, 16);
    bar.setValue(4);
    QImage img = imageFor(bar);
    for (auto _ : state)
        renderOnce(bar, img);
}
BENCHMARK(BM_PaintInterval)->Unit(benchmark::kMicrosecond);

void BM_PaintSmooth(benchmark::State& state)
{
    QvVerticalSmoothProgressBar bar(16, 120, 0.6, 0.34);
    QImage img = imageFor(bar);
    for (auto _ : state)
        renderOnce(bar, img);
}
BENCHMARK(BM_PaintSmooth)->Unit(benchmark::kMicrosecond);

// The cached layers are built on the first paint after a resize; this is that cost.
void BM_PaintSmoothColdCache(benchmark::State& state)
{
    QvVerticalSmoothProgressBar bar(16, 120, 0.6, 0.34);
    QImage img = imageFor(bar);
    qreal h = 120;
    for (auto _ : state) {
        h = h == 120 ? 121 : 120;
        bar.setBarSize(16, h); // drops the cache
        renderOnce(bar, img);
    }
}
BENCHMARK(BM_PaintSmoothColdCache)->Unit(benchmark::kMicrosecond);

struct Strips {
    QWidget page;
    std::vector<QvVerticalSmoothProgressBar*> rf;
    std::vector<QvVerticalIntervalProgressBar*> af;
    std::vector<QvVerticalBatteryLevelBar*> ba;

    Strips()
    {
        auto* row = new QHBoxLayout(&page);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(2);
        for (int i = 0; i < kStrips; ++i) {
            rf.push_back(new QvVerticalSmoothProgressBar(16, 120, 0.5, 0.34));
            rf.push_back(new QvVerticalSmoothProgressBar(16, 120, 0.4, 0.34));
            af.push_back(new QvVerticalIntervalProgressBar(3, 6, 16));
            af.back()->setValue(3);
            ba.push_back(new QvVerticalBatteryLevelBar(8, 4, 17));
            row->addWidget(rf[rf.size() - 2]);
            row->addWidget(rf.back());
            row->addWidget(af.back());
            row->addWidget(ba.back());
        }
        page.adjustSize();
    }
};

void BM_Paint64StripsOnce(benchmark::State& state)
{
    Strips s;
    QImage img = imageFor(s.page);
    for (auto _ : state)
        renderOnce(s.page, img);
    state.counters["meters"] = double(s.rf.size() + s.af.size() + s.ba.size());
}
BENCHMARK(BM_Paint64StripsOnce)->Unit(benchmark::kMicrosecond);

// Every meter gets a new reading and the shown page repaints what changed, as
// the Monitor page does after one polling round of all 64 channels.
void BM_Repaint64StripsAfterNewReadings(benchmark::State& state)
{
    Strips s;
    s.page.show();
    QCoreApplication::processEvents();
    int n = 0;
    for (auto _ : state) {
        ++n;
        for (auto* b : s.rf) {
            b->setAnimationDuration(0); // the end frame of each animation
            b->setValue((n % 2) ? 0.7 : 0.3);
        }
        for (auto* b : s.af)
            b->setValue(n % 2 ? 5 : 2);
        for (auto* b : s.ba)
            b->setLevel(n % 2 ? 2 : 4);
        s.page.repaint();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_Repaint64StripsAfterNewReadings)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return orvane::bench::runBenchmarks<QApplication>(argc, argv);
}
