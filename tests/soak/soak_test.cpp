// The fault soak: the real console window, headless, against a simulated bus
// of 64 channels served over loopback TCP with every fault mode on at once
// (dropped, stray, split, foreign and slow replies, and an unplug and replug
// every few minutes). The Monitor page shows all 64 strips; location checks
// and DUV targetings start at random times; now and then the operator's
// "Scan" button runs a rescan.
//
// Runs only when ORVANE_SOAK_MINUTES is set (scripts/soak.sh MINUTES). Prints
// one line of figures:
//   crashes (the run reaching its end), the longest stall of the UI event
//   loop, resident memory after warm-up and at the end, open file
//   descriptors, receivers left at squelch 5 or stuck busy, and channels shown
//   offline after a replug and rescan while their receiver is on the bus (and
//   still offline 12 s later).

#include "integration/sim_scenarios.h"
#include "support/test_support.h"

#include "providers/global_provider.h"
#include "providers/monitor_notifier.h"
#include "providers/notifier_holder.h"
#include "providers/vorel_channel_notifier.h"
#include "providers/vorel_providers.h"
#include "sim/sim_channel.h"
#include "sim/sim_server.h"
#include "utils/process_stats.h"
#include "utils/provider_container.h"
#include "views/home.h"
#include "views/monitor_page.h"
#include "vorel_connect/vorel_wireless_system.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <random>
#include <set>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#endif

using namespace orvane::test;
using namespace std::chrono_literals;
using orvane::heapInUseMiB;
using orvane::openFileDescriptors;
using orvane::residentMiB;
using orvane::threadCpuSeconds;

namespace {

// What this process holds open, one line per descriptor ("3 socket:[123]").
QStringList openFileList()
{
    QStringList out;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& name : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System))
        out << name + QLatin1Char(' ') + QFileInfo(fds.filePath(name)).symLinkTarget();
    // Each thread with an event loop holds an eventfd: name the threads too.
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& id : tasks.entryList(QDir::NoDotAndDotDot | QDir::Dirs)) {
        QFile comm(tasks.filePath(id + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly))
            out << QStringLiteral("thread ") + QString::fromUtf8(comm.readAll()).trimmed();
    }
    return out;
}

// What the UI thread has used and met so far: its processor time, the times
// it was taken off the processor while runnable, and the page faults that had
// to wait for the disk.
struct ThreadUsage {
    qint64 cpuUs = 0;
    long preempted = 0;
    long majorFaults = 0;

    static ThreadUsage now()
    {
        ThreadUsage u;
        u.cpuUs = qint64(threadCpuSeconds() * 1e6);
#ifdef Q_OS_LINUX
        rusage r{};
        if (getrusage(RUSAGE_THREAD, &r) == 0) {
            u.preempted = r.ru_nivcsw;
            u.majorFaults = r.ru_majflt;
        }
#endif
        return u;
    }
};

// Notes how late a 10 ms timer fires: the longest time the UI event loop
// could not run anything, and what the soak was doing then. Each stall over
// the target is listed with how much of it the UI thread spent working: a
// stall the thread did not work through was the machine's, not the console's.
class StallMeter : public QObject {
public:
    StallMeter()
    {
        _timer.setTimerType(Qt::PreciseTimer);
        _timer.setInterval(10);
        connect(&_timer, &QTimer::timeout, this, [this] {
            const qint64 late = _since.nsecsElapsed() / 1000000 - 10;
            const ThreadUsage usage = ThreadUsage::now();
            if (late > _longest) {
                _longest = late;
                _longestDuring = _phase;
            }
            if (late > kTargetMs) {
                ++_overTarget;
                std::printf("stall of %lld ms during %s, %lld s into the run: UI thread worked %lld ms, "
                            "preempted %ld times, %ld page faults from disk\n",
                            (long long)late, _phase, (long long)(_run.elapsed() / 1000),
                            (long long)((usage.cpuUs - _usage.cpuUs) / 1000), usage.preempted - _usage.preempted,
                            usage.majorFaults - _usage.majorFaults);
                std::fflush(stdout);
            }
            _usage = usage;
            _since.restart();
        });
    }
    static constexpr qint64 kTargetMs = 50;

    void start()
    {
        _longest = 0;
        _overTarget = 0;
        _since.start();
        _run.start();
        _usage = ThreadUsage::now();
        _timer.start();
    }
    // What the soak does from now on, named in the figures line.
    void setPhase(const char* phase) { _phase = phase; }
    qint64 longestMs() const { return _longest; }
    const char* longestDuring() const { return _longestDuring; }
    // How many times the loop stood still longer than the target.
    int overTarget() const { return _overTarget; }

private:
    QTimer _timer;
    QElapsedTimer _since;
    QElapsedTimer _run;
    ThreadUsage _usage;
    qint64 _longest = 0;
    int _overTarget = 0;
    const char* _phase = "polling";
    const char* _longestDuring = "polling";
};

QByteArray sixtyFourChannels()
{
    std::vector<SimChannelSpec> specs;
    for (int a = 1; a <= 64; ++a)
        specs.push_back({a, (a - 1) / 4 % 2 ? QStringLiteral("DUV-7") : QStringLiteral("DUV-8")});
    return scenarioJson(specs, 2.0);
}

class Soak : public ::testing::Test {
protected:
    void SetUp() override
    {
        minutes = qEnvironmentVariable("ORVANE_SOAK_MINUTES").toDouble();
        if (minutes <= 0)
            GTEST_SKIP() << "set ORVANE_SOAK_MINUTES (scripts/soak.sh MINUTES)";
        orvane::sim::SimScenarioError error;
        auto scenario = orvane::sim::parseScenario(sixtyFourChannels(), &error);
        ASSERT_TRUE(scenario) << error.message().toStdString();
        scenario->faults.dropReplies = 0.05;
        scenario->faults.strayBytes = 0.02;
        scenario->faults.splitReplies = 0.10;
        scenario->faults.foreignReplies = 0.02;
        scenario->faults.slowReplies = 0.02;
        scenario->faults.slowReplyMs = 300;
        server = std::make_unique<orvane::sim::SimServer>(*scenario);
        ASSERT_TRUE(server->listen(QHostAddress::LocalHost, 0));
        VorelWirelessSystem::resetForTests();
        VorelConnect::setConnectableAddressOverride(QStringList{});
        VorelWirelessSystem::setPreferredPorts({server->url()});
    }
    void TearDown() override
    {
        home.reset();
        VorelWirelessSystem::resetForTests();
        VorelConnect::setConnectableAddressOverride(std::nullopt);
        spin(50ms);
        server.reset();
    }

    QAbstractButton* scanButton() { return home->findChild<QAbstractButton*>(QStringLiteral("scanButton")); }

    // The operator's rescan: the arrangement tab, "Scan", back to the Monitor page.
    bool rescan()
    {
        ref.set(gHomeTabProvider, 0);
        spin(100ms);
        QAbstractButton* scan = scanButton();
        if (!scan || !spinUntil([&] { return scan->isVisible() && scan->isEnabled(); }, 60000ms))
            return false;
        scan->click();
        spin(300ms);
        const bool ended = spinUntil([&] { return !VorelWirelessSystem::isScanning(); }, 120000ms);
        ref.notifier(gMonitorProvider).selectAll(ref);
        ref.set(gHomeTabProvider, 2);
        return ended;
    }

    std::vector<std::shared_ptr<VorelChannelNotifier>> notifiers()
    {
        std::vector<std::shared_ptr<VorelChannelNotifier>> out;
        for (int a : VorelWirelessSystem::getFoundAddressList())
            if (auto holder = VorelProviders::peekChannelProvider(ref, a); holder && holder->isCreated())
                out.push_back(holder->shared());
        return out;
    }

    bool longOperationRunning()
    {
        return LongOperations::of(ref).suspendsPolling();
    }

    double minutes = 0;
    ProviderContainer ref;
    std::unique_ptr<orvane::sim::SimServer> server;
    std::unique_ptr<Home> home;
};

TEST_F(Soak, ConsoleAgainstAFaultyBus)
{
    std::mt19937 rng(20261216);
    auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };
    orvane::sim::SimBus* bus = server->bus();

    home = std::make_unique<Home>(ref);
    home->resize(1400, 2800); // every strip of the Monitor page on screen
    home->show();
    // The first scan starts by itself on the arrangement tab.
    ASSERT_TRUE(spinUntil([&] { return VorelWirelessSystem::isScanning(); }, 20000ms));
    ASSERT_TRUE(spinUntil([&] { return !VorelWirelessSystem::isScanning(); }, 120000ms));
    ref.notifier(gMonitorProvider).selectAll(ref);
    ref.set(gHomeTabProvider, 2);

    StallMeter stalls;
    const qint64 totalMs = qint64(minutes * 60000);
    const qint64 warmUpMs = std::min<qint64>(60000, totalMs / 4);
    const qint64 unplugEveryMs = std::min<qint64>(180000, totalMs / 2);
    QElapsedTimer clock;
    clock.start();
    double rssWarm = 0, heapWarm = 0;
    int fdsWarm = 0;
    QStringList filesWarm;
    qint64 nextUnplug = unplugEveryMs;
    int unplugs = 0, rescans = 0, checks = 0, duvs = 0;
    bool warm = false;
    stalls.start();
    auto notePhase = [&] {
        stalls.setPhase(LongOperations::of(ref).checkLocationAddress() > 0 ? "location check"
                        : LongOperations::of(ref).duvAddress() > 0        ? "DUV targeting"
                                                                      : "polling");
    };
    while (clock.elapsed() < totalMs) {
        notePhase();
        spin(1000ms);
        // The simulator in this process keeps a log of the last 100,000
        // requests for its own tests: emptied here so that the memory
        // figures are the console's.
        bus->clearTrafficLog();
        if (!warm && clock.elapsed() >= warmUpMs) {
            warm = true;
            rssWarm = residentMiB();
            heapWarm = heapInUseMiB();
            fdsWarm = openFileDescriptors();
            filesWarm = openFileList();
        }
        if (clock.elapsed() >= nextUnplug) {
            nextUnplug += unplugEveryMs;
            bus->unplug();
            ++unplugs;
            stalls.setPhase("unplugged");
            spin(std::chrono::milliseconds(2000 + rng() % 3000));
            bus->replug();
            stalls.setPhase("replug and rescan");
            spin(500ms);
            rescans += rescan() ? 1 : 0;
            continue;
        }
        auto list = notifiers();
        if (list.empty())
            continue;
        auto pick = list[rng() % list.size()];
        if (!longOperationRunning() && chance(0.03)) {
            ++checks;
            stalls.setPhase("location check");
            pick->checkLocation();
        } else if (!longOperationRunning() && chance(0.01)) {
            ++duvs;
            stalls.setPhase("DUV targeting");
            pick->duv();
        } else if (chance(0.005)) {
            stalls.setPhase("rescan");
            rescans += rescan() ? 1 : 0;
        }
    }
    const qint64 longestStall = stalls.longestMs();
    const int stallsOverTarget = stalls.overTarget();

    // The end: let running operations finish, then one more unplug, replug and rescan.
    spinUntil([&] { return !longOperationRunning(); }, 60000ms);
    bus->unplug();
    spin(2000ms);
    bus->replug();
    spin(500ms);
    const bool lastRescan = rescan();
    spin(15000ms); // every strip's first readings
    // With replies dropped and cut at random, a channel is shown offline for
    // a few seconds now and then (three failed reads, then a read every 3 s):
    // it counts as wrongly offline only when it is still offline at every
    // look over 12 seconds while its receiver answers on the bus.
    auto lookForOffline = [&] {
        std::set<int> now;
        for (const auto& n : notifiers()) {
            const auto channel = n->weakVorelChannel.lock();
            if (n->isOffline && channel && bus->isChannelOnline(channel->intAddress()))
                now.insert(channel->intAddress());
        }
        return now;
    };
    std::set<int> offlineAddresses = lookForOffline();
    const std::set<int> offlineAtFirstLook = offlineAddresses;
    for (int look = 0; look < 4 && !offlineAddresses.empty(); ++look) {
        spin(3000ms);
        std::set<int> still;
        std::ranges::set_intersection(offlineAddresses, lookForOffline(), std::inserter(still, still.begin()));
        offlineAddresses = std::move(still);
    }
    for (int a : offlineAtFirstLook)
        std::printf("address %02d shown offline after the rescan: %s\n", a,
                    offlineAddresses.contains(a) ? "still offline 12 s later" : "back within 12 s");
    const int offline = int(offlineAddresses.size());
    spinUntil([&] { return !longOperationRunning(); }, 60000ms);
    spin(1000ms);
    int atSquelch5 = 0;
    for (int a = 1; a <= 64; ++a)
        if (const auto* c = bus->channel(a); c && c->squelch() == 5)
            ++atSquelch5;
    int busy = ref.read(gBusyAddressProvider) != 0 ? 1 : 0;
    for (const auto& n : notifiers())
        busy += n->isBusy ? 1 : 0;
    bus->clearTrafficLog();
    const double rssEnd = residentMiB();
    const double heapEnd = heapInUseMiB();
    // Qt's pooled worker threads (each with an eventfd) stay up to 30 s after
    // their last task: what is still open once they are gone is what counts.
    spinUntil([&] { return openFileDescriptors() <= fdsWarm; }, 35000ms);
    const int fdsEnd = openFileDescriptors();
    if (fdsEnd > fdsWarm)
        std::printf("open after warm-up:\n  %s\nopen at the end:\n  %s\n", qPrintable(filesWarm.join(QStringLiteral("\n  "))),
                    qPrintable(openFileList().join(QStringLiteral("\n  "))));
    const int found = VorelWirelessSystem::getFoundChannelCount();

    std::printf("SOAK minutes=%.1f crashes=0 longest_stall_ms=%lld stall_during=\"%s\" stalls_over_50ms=%d "
                "rss_warm_MiB=%.1f rss_end_MiB=%.1f rss_growth_MiB=%.2f heap_warm_MiB=%.1f heap_end_MiB=%.1f "
                "fds_warm=%d fds_end=%d squelch5=%d busy=%d offline_after_rescan=%d found_after_rescan=%d "
                "unplugs=%d rescans=%d location_checks=%d duv=%d\n",
                minutes, (long long)longestStall, stalls.longestDuring(), stallsOverTarget, rssWarm, rssEnd,
                rssEnd - rssWarm, heapWarm, heapEnd, fdsWarm, fdsEnd, atSquelch5, busy, offline, found, unplugs + 1,
                rescans + (lastRescan ? 1 : 0), checks, duvs);
    std::fflush(stdout);

    // Not every channel need be found: a lost reply to an address's one model
    // read skips that address until the next scan.
    EXPECT_TRUE(lastRescan);
    EXPECT_GT(found, 0);
    EXPECT_EQ(atSquelch5, 0);
    EXPECT_EQ(busy, 0);
    EXPECT_EQ(offline, 0);
    EXPECT_LE(fdsEnd, fdsWarm);
}

} // namespace
