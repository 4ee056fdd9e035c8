// The show watch's costs: the extra share of a core that recording (and the
// alert rules) take while 64 channels are polled at the Monitor page's rate,
// the database size of an 8-hour show of 64 channels, and the query of one
// channel over those 8 hours, the bytes an hour of recording writes to disk
// for the bytes it keeps, and the time from the level sample that starts an
// alert to its badge painted on the Monitor page's strip.
//
//   build/bench/bench_show_watch                          all of them
//   build/bench/bench_show_watch --benchmark_filter=Size  one
#include "bench_support.h"

#include "providers/global_provider.h"
#include "utils/qv_shared_preferences.h"
#include "views/monitor_page.h"
#include "views/watch_alert_badge.h"
#include "views/watch_timeline_view.h"
#include "watch/show_database.h"
#include "watch/show_recorder.h"
#include "watch/show_watch.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>

#include <unistd.h>

namespace {

constexpr int kChannels = 64;
constexpr int kPollMs = 100; // the Monitor page polls every channel every 100 ms
constexpr int kRunMs = 20000;

LevelSample makeSample(int address, qint64 t, std::mt19937& rng)
{
    std::uniform_real_distribution<double> rf(18.0, 42.0);
    LevelSample s;
    s.timeMs = t;
    s.address = address;
    s.name = QStringLiteral("CH%1").arg(address);
    s.rfDbuvA = rf(rng);
    s.rfDbuvB = s.rfDbuvA - 3;
    s.afLevel = int(rng() % 7);
    s.batteryLevel = 3 + int(rng() % 3);
    s.dualAntenna = address % 2 == 1;
    s.sqThresholdDbuv = 12.8;
    return s;
}

// Feeds 64 channels at the polling rate for kRunMs on the event loop; `sink`
// null: the same loop with nothing listening (the baseline).
double cpuShareOfFeeding(const std::function<void(const LevelSample&)>& sink)
{
    std::mt19937 rng(7);
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    int next = 1;
    // One channel's reading every 100/64 ms, as the polling spreads them.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        for (int i = 0; i < 4; ++i) {
            const LevelSample s = makeSample(next, QDateTime::currentMSecsSinceEpoch(), rng);
            if (sink)
                sink(s);
            next = next % kChannels + 1;
        }
    });
    timer.start(kPollMs * 4 / kChannels);
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = orvane::bench::processCpuSeconds();
    orvane::bench::spin(kRunMs);
    const double cpu = orvane::bench::processCpuSeconds() - cpu0;
    return cpu / (double(wall.nsecsElapsed()) / 1e9);
}

void BM_RecordingCpuShare64Channels(benchmark::State& state)
{
    for (auto _ : state) {
        QTemporaryDir dir;
        const double base = cpuShareOfFeeding({});
        double recorderOnly = 0;
        {
            ShowRecorder recorder(dir.filePath("a.sqlite"));
            recorderOnly = cpuShareOfFeeding([&](const LevelSample& s) { recorder.record(s); });
        }
        double whole = 0;
        {
            QvSharedPreferences settings(dir.path());
            ShowWatch watch(&settings);
            watch.enableEventFile(dir.filePath("Logs"));
            watch.enableRecording(dir.filePath("b.sqlite"));
            whole = cpuShareOfFeeding([&](const LevelSample& s) { watch.onSample(s); });
        }
        state.counters["baseline_core_pct"] = base * 100;
        state.counters["recorder_extra_core_pct"] = (recorderOnly - base) * 100;
        state.counters["watch_extra_core_pct"] = (whole - base) * 100;
        state.counters["samples_per_s"] = kChannels * 1000.0 / kPollMs;
    }
}
BENCHMARK(BM_RecordingCpuShare64Channels)->Iterations(1)->Unit(benchmark::kSecond);

// An 8-hour show of 64 channels written as the recorder writes it (a batch a
// second into the pending file, a commit a minute), then its size on disk and
// the read of one channel.
void BM_EightHourShowSizeAndQuery(benchmark::State& state)
{
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString path = dir.filePath("show.sqlite");
        const qint64 start = QDateTime::currentMSecsSinceEpoch() - 9LL * 3600 * 1000;
        const qint64 end = start + 8LL * 3600 * 1000;
        std::mt19937 rng(3);
        std::uniform_int_distribution<int> jitter(0, 20);
        QElapsedTimer writing;
        writing.start();
        long long samples = 0;
        {
            ShowDatabase db(path);
            db.open(ShowDatabase::Role::writer);
            std::vector<qint64> nextAt(kChannels + 1, start);
            std::vector<LevelSample> batch;
            for (qint64 second = start + 1000; second <= end; second += 1000) {
                batch.clear();
                for (int a = 1; a <= kChannels; ++a)
                    for (; nextAt[a] < second; nextAt[a] += kPollMs + jitter(rng))
                        batch.push_back(makeSample(a, nextAt[a], rng));
                std::stable_sort(batch.begin(), batch.end(),
                                 [](const auto& x, const auto& y) { return x.timeMs < y.timeMs; });
                samples += qint64(batch.size());
                db.addBatch(batch, second);
            }
            db.closeMinutes();
        }
        const double writeS = double(writing.nsecsElapsed()) / 1e9;
        // Opening checkpoints nothing by itself; the size counts the database and its WAL.
        auto bytes = [&] {
            return QFileInfo(path).size() + QFileInfo(path + "-wal").size();
        };
        const qint64 withWal = bytes();

        ShowDatabase reader(path);
        reader.open();
        QElapsedTimer q;
        q.start();
        const auto one = reader.read(17, start, end);
        const double queryMs = double(q.nsecsElapsed()) / 1e6;
        q.restart();
        const auto one2 = reader.read(42, start, end);
        const double queryWarmMs = double(q.nsecsElapsed()) / 1e6;

        // The timeline of one channel over the 8 hours: query, then the first paint; five
        // channels not read before, each in a view of its own (a busy machine scatters one figure).
        std::vector<double> timelineMs;
        std::vector<double> timelineQueryMs;
        for (int channel : {23, 31, 47, 5, 60}) {
            WatchTimelineView view(path, nullptr);
            view.resize(1000, 560);
            view.setSpan(start, end);
            QElapsedTimer t;
            t.start();
            view.setChannel(channel);
            view.grab();
            timelineMs.push_back(double(t.nsecsElapsed()) / 1e6);
            timelineQueryMs.push_back(view.lastQueryMs());
        }
        std::sort(timelineMs.begin(), timelineMs.end());
        std::sort(timelineQueryMs.begin(), timelineQueryMs.end());
        state.counters["timeline_8h_query_and_first_paint_ms"] = timelineMs[timelineMs.size() / 2];
        state.counters["timeline_8h_query_and_first_paint_max_ms"] = timelineMs.back();
        state.counters["timeline_8h_query_ms"] = timelineQueryMs[timelineQueryMs.size() / 2];
        state.counters["samples_M"] = double(samples) / 1e6;
        state.counters["db_MB"] = double(QFileInfo(path).size()) / 1e6;
        state.counters["db_plus_wal_MB"] = double(withWal) / 1e6;
        state.counters["bytes_per_sample"] = double(withWal) / double(samples);
        state.counters["write_s"] = writeS;
        state.counters["query_8h_one_channel_ms"] = queryMs;
        state.counters["query_again_ms"] = queryWarmMs;
        state.counters["samples_read"] = double(one.size() + one2.size()) / 2;
    }
}
BENCHMARK(BM_EightHourShowSizeAndQuery)->Iterations(1)->Unit(benchmark::kSecond);

// What the recording writes to disk for what it keeps: 10 channels polled every
// 100 ms, a batch a second into the pending file (a killed console loses at most
// that second) and a commit a minute, for an hour of the recorder's clock.
// Written bytes are the process's own figures from /proc/self/io: `wchar` (what
// went through write()) and `write_bytes` (what it made the page cache send to
// the disk); stored bytes are the database file after the run (checkpointed).
// The sizes of the WAL and of the pending file are read after every batch.
std::pair<long long, long long> processWrites()
{
    QFile io(QStringLiteral("/proc/self/io"));
    long long wchar = -1, writeBytes = -1;
    if (io.open(QIODevice::ReadOnly))
        for (const QByteArray& line : io.readAll().split('\n')) {
            if (line.startsWith("wchar:"))
                wchar = line.mid(6).trimmed().toLongLong();
            else if (line.startsWith("write_bytes:"))
                writeBytes = line.mid(12).trimmed().toLongLong();
        }
    return {wchar, writeBytes};
}

void BM_RecordingDiskWritesPerHour10Channels(benchmark::State& state)
{
    constexpr int kTen = 10;
    constexpr qint64 kHourMs = 3600 * 1000;
    for (auto _ : state) {
        // On the disk, not in memory: the figures are the block layer's.
        QTemporaryDir dir(QDir::homePath() + QStringLiteral("/.orvane-bench-XXXXXX"));
        const QString path = dir.filePath("show.sqlite");
        std::mt19937 rng(11);
        const qint64 start = QDateTime::currentMSecsSinceEpoch() - 2 * kHourMs;
        long long samples = 0;
        qint64 maxWal = 0;
        qint64 maxPending = 0;
        ::sync();
        const auto before = processWrites();
        {
            ShowDatabase db(path);
            db.open(ShowDatabase::Role::writer);
            std::vector<LevelSample> batch;
            for (qint64 second = start + 1000; second <= start + kHourMs; second += 1000) {
                batch.clear();
                for (qint64 t = second - 1000; t < second; t += kPollMs)
                    for (int a = 1; a <= kTen; ++a)
                        batch.push_back(makeSample(a, t + a, rng));
                samples += qint64(batch.size());
                db.addBatch(batch, second);
                maxWal = std::max(maxWal, QFileInfo(path + "-wal").size());
                maxPending = std::max(maxPending, QFileInfo(path + "-pending").size());
            }
            db.closeMinutes();
        }
        ::sync(); // what the page cache still held reaches the disk and is counted
        const auto after = processWrites();
        const double stored = double(QFileInfo(path).size() + QFileInfo(path + "-wal").size());
        const double wchar = double(after.first - before.first);
        const double written = double(after.second - before.second);
        state.counters["samples_per_s"] = kTen * 1000.0 / kPollMs;
        state.counters["data_bytes_per_s"] = double(samples) * 4 / 3600.0;
        state.counters["stored_MB_per_h"] = stored / 1e6;
        state.counters["wchar_MB_per_h"] = wchar / 1e6;
        state.counters["write_bytes_MB_per_h"] = written / 1e6;
        state.counters["wchar_per_stored"] = wchar / stored;
        state.counters["write_bytes_per_stored"] = written / stored;
        state.counters["wal_max_MB"] = double(maxWal) / 1e6;
        state.counters["pending_max_kB"] = double(maxPending) / 1e3;
    }
}
BENCHMARK(BM_RecordingDiskWritesPerHour10Channels)->Iterations(1)->Unit(benchmark::kSecond);

// The whole Monitor page (64 strips, all on screen, polled against the
// in-process simulator with the event loop running). One transmitter at a
// time runs down to one battery block; after the rule's hold (5 s) the
// battery-low alert starts on a level sample, and the figure is the time from
// that sample's arrival to the first paint of the strip's "BATT" badge.
class BadgePaintWatcher : public QObject {
public:
    QElapsedTimer clock;
    int address = 0;
    qint64 paintedNs = -1;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && paintedNs < 0 && o->objectName() == QLatin1String("WatchAlertBadge")) {
            auto* badge = static_cast<WatchAlertBadge*>(o);
            if (badge->address() == address && badge->shownKind() == AlertKind::batteryLow && badge->isVisible())
                paintedNs = clock.nsecsElapsed();
        }
        return QObject::eventFilter(o, e);
    }
};

// Receivers of the same channel number share a frequency and report the loudest
// transmitter on it (30 + address % spread dBuV), so only that transmitter's
// battery shows on its own receiver: for each of the four channel numbers, the
// address of the loudest. (With a spread of 64 the loudest on channel 4 is 60:
// 64 is the quietest there, at 30 dBuV, and hears 60's battery.)
std::vector<int> loudestPerChannel(int spreadDb)
{
    std::vector<int> out;
    for (int k = 1; k <= 4; ++k) {
        int best = k;
        for (int a = k; a <= kChannels; a += 4)
            if (a % spreadDb > best % spreadDb)
                best = a;
        out.push_back(best);
    }
    return out;
}

void BM_AlertSampleToBadgeOnScreen(benchmark::State& state)
{
    constexpr int kSpreadDb = 64;
    const QByteArray json = orvane::bench::scenario64Json(
        {.seed = 7, .noiseFloorDbuv = 2.0, .jitterDb = 1.5, .latencyMs = 2.0, .pacing = true, .levelSpreadDb = kSpreadDb});
    orvane::bench::withScannedBus(state, QStringLiteral("sim://bench-watch"), json,
                                  [&](ProviderContainer& ref, orvane::sim::SimBus& bus) {
        BadgePaintWatcher watcher;
        watcher.clock.start();
        // Subscribed before the watch exists, so it hears every sample first.
        std::map<int, qint64> sampleNs;
        long long samples = 0;
        auto feed = LevelSampleFeed::listen([&](const LevelSample& s) {
            sampleNs[s.address] = watcher.clock.nsecsElapsed();
            ++samples;
        });
        ShowWatch& watch = ref.notifier(gShowWatchProvider);
        qint64 crossingNs = -1;
        auto changed = watch.listen([&](int a) {
            if (a == watcher.address && crossingNs < 0 && watch.shownAlert(a) == AlertKind::batteryLow)
                crossingNs = sampleNs[a];
        });

        ref.set(gHomeTabProvider, 2);
        auto page = std::make_unique<MonitorPage>(ref);
        page->resize(1400, 2800);
        page->show();
        page->closeEndDrawer();
        orvane::bench::spin(3000); // init reads, the first levels, and RF heard for a while on every channel
        qApp->installEventFilter(&watcher);

        std::vector<double> ms;
        int noAlert = 0;
        int notPainted = 0;
        for (auto _ : state) {
            std::vector<int> rounds = loudestPerChannel(kSpreadDb);
            rounds.insert(rounds.end(), rounds.begin(), rounds.end());
            for (int a : rounds) {
                watcher.address = a;
                watcher.paintedNs = -1;
                crossingNs = -1;
                bus.scheduleChanges({{int(bus.elapsedMs()) + 20, a, 1, {}, {}, {}, {}}});
                QElapsedTimer waited;
                waited.start();
                while (watcher.paintedNs < 0 && waited.elapsed() < 20000)
                    orvane::bench::spin(5);
                if (crossingNs < 0)
                    ++noAlert;
                else if (watcher.paintedNs < 0)
                    ++notPainted;
                else
                    ms.push_back(double(watcher.paintedNs - crossingNs) / 1e6);
                if (watcher.paintedNs < 0) {
                    const auto shown = watch.shownAlert(a);
                    std::fprintf(stderr, "round on %02d: no BATT badge; shown alert %s\n", a,
                                 shown ? qPrintable(alertBadgeText(*shown)) : "none");
                }
                bus.scheduleChanges({{int(bus.elapsedMs()) + 20, a, 4, {}, {}, {}, {}}});
                // Ended and seen on every strip that heard this transmitter, so that the
                // next round starts from no alert.
                waited.restart();
                while (watch.state(a) && watch.state(a)->flag(AlertKind::batteryLow).active && waited.elapsed() < 5000)
                    orvane::bench::spin(20);
                for (int other = 1; other <= kChannels; ++other)
                    watch.acknowledge(other);
            }
        }
        qApp->removeEventFilter(&watcher);
        std::sort(ms.begin(), ms.end());
        state.counters["alerts"] = double(ms.size());
        state.counters["not_alerted"] = noAlert;
        state.counters["not_painted"] = notPainted;
        state.counters["alerts_shown_at_end"] = watch.shownAlertCount();
        state.counters["samples"] = double(samples);
        if (!ms.empty()) {
            state.counters["sample_to_badge_median_ms"] = ms[ms.size() / 2];
            state.counters["sample_to_badge_max_ms"] = ms.back();
        }
    });
}
BENCHMARK(BM_AlertSampleToBadgeOnScreen)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) { return orvane::bench::runBenchmarks<QApplication>(argc, argv); }
