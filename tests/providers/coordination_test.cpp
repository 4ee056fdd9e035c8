// The coordination of the found receivers against the simulator: the
// exclusions it builds (scan carriers, TV channels marked unusable, typed
// ranges), the calculation with fixed transmitters, the deploy through the
// channels' checked write with one receiver that never hears its write, the
// scan import and the list export.

#include "providers/sim_rig.h"

#include "models/frequency_coordination.h"
#include "providers/coordination_notifier.h"
#include "providers/level_sample_feed.h"
#include "providers/long_operations.h"
#include "providers/tv_channel_notifier.h"
#include "utils/filepath_helper.h"
#include "utils/qv_shared_preferences.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>
#include <condition_variable>
#include <mutex>

#include <cstdlib>

using namespace orvane::test;
using namespace std::chrono_literals;

namespace {

using FrequencyCoordination::RangeKhz;

// Every receiver tunes 470.000-486.000 MHz (TV channels 21 and 22 of the
// European plan); the transmitters are off, so the band is quiet.
void coordinationBand(orvane::sim::SimScenario& s)
{
    // Zero noise and zero jitter make every simulated level repeatable, so a scan or sweep shows
    // only the carriers a test puts there.
    s.noiseFloorDbuv = 0;
    s.jitterDb = 0;
    for (auto& u : s.units)
        for (auto& c : u.channels) {
            // 640 steps over the 16 MHz band named above works out to one step per 25 kHz (16000 /
            // 640 = 25), the grid the scan file below is written on.
            c.steps = 640;
            // With the transmitters off, the receivers' own carriers add nothing to a sweep. The
            // test of the receiver's own frequency plants such a carrier through an imported file
            // instead.
            c.transmitter.on = false;
        }
}

// A two-column scan in dBuV over 470-486 MHz, quiet but for one carrier.
QByteArray scanFile(double carrierMhz, double carrierDbuv)
{
    // The header names the units, and the import message later reports them ("dBuV").
    QByteArray out = "MHz,dBuV\n";
    // The bounds are inclusive and the step is 25 kHz, so the file has 16000 / 25 + 1 = 641
    // points. The import test expects that count.
    for (int khz = 470000; khz <= 486000; khz += 25) {
        // The carrier is matched in kHz after rounding, so 484.0 MHz lands exactly on the 484000
        // point. A carrier off the 25 kHz grid would match no point, and the file would stay
        // quiet. Every other point sits at 2.0 dBuV.
        const double level = khz == std::lround(carrierMhz * 1000) ? carrierDbuv : 2.0;
        // Each line holds MHz to three decimals and the level to one, e.g. 484000 kHz at 40 dBuV
        // gives "484.000,40.0".
        out += QByteArray::number(khz / 1000.0, 'f', 3) + ',' + QByteArray::number(level, 'f', 1) + '\n';
    }
    return out;
}

// This is a closed-interval test: both ends count as inside, and an empty list holds nothing.
bool inside(long long khz, const std::vector<RangeKhz>& ranges)
{
    for (const RangeKhz& r : ranges)
        if (khz >= r.lowKhz && khz <= r.highKhz)
            return true;
    return false;
}

// The fixture gives each test its own settings folder and a simulated bus of four receivers. It
// also records the channel-write events a test asks for.
class CoordinationTest : public HolderTest {
protected:
    void SetUp() override
    {
        HolderTest::SetUp();
        // App data points into the temporary folder so that no saved preference leaks from one
        // test into the next. The shared preferences are then reset so they reopen from there.
        FilePathHelper::setAppDataFolderOverride(settingsDir.path());
        QvSharedPreferences::resetShared();
    }
    void TearDown() override
    {
        // This clears any engine a test injected, so later tests search with the real coordination
        // again.
        CoordinationNotifier::setEngineForTests({});
        // The write feed's callback captures `this`. It is cancelled before the rest of the
        // fixture goes, so no event lands in `logged` during tear-down.
        writes.cancel();
        HolderTest::TearDown();
        // The preferences are dropped while the override still names the temporary folder, and
        // only then is the override cleared.
        QvSharedPreferences::resetShared();
        FilePathHelper::clearAppDataFolderOverride();
    }

    // Receivers 1-4 on the bus (on the frequencies `freeMhz` names, else
    // their presets); a request the filter names never reaches it, a reply
    // the other filter names never comes back. Every chosen receiver moves
    // unless `moveAll` is false (the tab's default keeps the compatible ones).
    void scanBus(SimRequestFilter drop = {}, SimReplyFilter dropReply = {},
                 const std::map<int, double>& freeMhz = {}, bool moveAll = true)
    {
        // The rig is built on addresses 1-4 with the quiet band applied to every channel.
        // `freeMhz` sets the starting frequencies where given.
        rig = std::make_unique<SimRig>(addressRange(1, 4), 0.0, freeMhz, kRigPort, coordinationBand);
        // The rig's own port is dropped before the filtering port is opened. This way the two
        // never hold `kRigPort` at the same time.
        rig->port.reset();
        // The new port sits on the same bus, so every request and reply of the scan, calculation
        // and deploy passes through `drop` and `dropReply`.
        rig->port = std::make_unique<SimPort>(kRigPort, rig->bus.get(), std::move(drop), std::move(dropReply));
        // Once 1-4 are in, the scan stops: the empty addresses after them would only wait for their time-outs.
        auto scanning = VorelProviders::startScan(*ref);
        // The test waits up to 20 s for all four receivers to appear in the channel list before
        // stopping the scan.
        ASSERT_TRUE(spinUntil([&] { return ref->read(VorelProviders::chInfoListProvider).size() == 4; }, 20000ms));
        VorelProviders::stopScan();
        ASSERT_TRUE(spinUntil([&] { return scanning.isReady(); }, 20000ms));
        // The coordination table follows the scan, with one row per receiver found.
        ASSERT_EQ(coordination().rows().size(), 4u);
        // With the default `moveAll`, "move only conflicts" is off, so every chosen receiver is
        // given a new frequency.
        coordination().setMoveOnlyConflicts(!moveAll);
    }
    // The deploy's event lines.
    std::vector<ChannelWrite> lines(const QString& what) const
    {
        // The events are kept in the order they arrived. The deploy tests rely on that order to
        // check that the receivers are written 1 to 4.
        std::vector<ChannelWrite> out;
        for (const ChannelWrite& w : logged)
            if (w.what == what)
                out.push_back(w);
        return out;
    }
    CoordinationNotifier& coordination() { return ref->notifier(gCoordinationProvider); }
    // Setting the country maps TV channel numbers 21 and 22 onto the band. `run` waits for that
    // change to finish.
    void europe() { run(ref->notifier(gTvChannelProvider).setCountry(QStringLiteral("europe"))); }
    void listenWrites()
    {
        // Tests call this after `calculate`, so `logged` holds only what the deploy reports.
        writes = ChannelWriteFeed::listen([this](const ChannelWrite& w) { logged.push_back(w); });
    }

    // The folder lives as long as the fixture and is removed with it.
    QTemporaryDir settingsDir;
    Subscription writes;
    std::vector<ChannelWrite> logged;
};

TEST_F(CoordinationTest, DeployWritesEveryReceiverOneAfterTheOtherAndKeepsTheReasonOfTheOneThatFailed)
{
    // The flag is shared with the port's filter. That lets the test turn the drop on after the
    // scan and calculation have gone through untouched.
    auto deaf = std::make_shared<bool>(false);
    // Once `deaf` is set, only requests starting with "#03E" are dropped. The comment below names
    // that as receiver 03's frequency write.
    scanBus([deaf](const QByteArray& request) { return *deaf && request.startsWith("#03E"); });
    auto& c = coordination();
    run(c.calculate());
    ASSERT_EQ(c.placed(), 4);
    ASSERT_EQ(c.wanted(), 4);
    // The frequency before the deploy is kept so the test can check that the failed receiver did
    // not move and that its reason names where it stands.
    const long long before3 = rig->bus->channel(3)->frequencyKhz();

    listenWrites();
    *deaf = true; // receiver 03 never hears its frequency write
    run(c.deploy());
    // When `run` returns, the deploy has fully ended, and no receiver is still being written.
    EXPECT_FALSE(c.isDeploying());

    const auto* failed = c.row(3);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->deploy, CoordinationNotifier::DeployState::failed);
    // Read back: where it stands is said.
    const QString stands = QString::number(before3 / 1000.0, 'f', 3);
    EXPECT_EQ(failed->reason,
              QStringLiteral("The receiver did not confirm the frequency write; it stands on %1 MHz").arg(stands));
    EXPECT_EQ(rig->bus->channel(3)->frequencyKhz(), before3);
    EXPECT_EQ(c.deployFailures(), 1);

    // One event line per receiver, with its name, the old and the new
    // frequency and the outcome; the failed one too, and no second line.
    std::vector<int> deployed;
    // Each "deploy" event carries the address, the channel name and a value of the form "old → new
    // MHz: outcome".
    for (const ChannelWrite& w : lines(QStringLiteral("deploy"))) {
        deployed.push_back(w.address);
        EXPECT_EQ(w.name, QStringLiteral("CH%1").arg(w.address));
        const QString to = QString::number(c.row(w.address)->newKhz / 1000.0, 'f', 3);
        if (w.address == 3)
            EXPECT_EQ(w.value, QStringLiteral("%1 \u2192 %2 MHz: failed: %3").arg(stands, to, failed->reason));
        else
            EXPECT_TRUE(w.value.endsWith(QStringLiteral(" \u2192 %1 MHz: written").arg(to))) << w.value.toStdString();
    }
    // The failure of 03 does not stop the deploy: 04 is still written, and the events come
    // strictly in address order.
    EXPECT_EQ(deployed, (std::vector<int>{1, 2, 3, 4}));
    // The deploy reports each receiver only through its own event, not as a second "frequency"
    // write event.
    EXPECT_TRUE(lines(QStringLiteral("frequency")).empty()) << "one line per receiver, not two";
    for (int a : {1, 2, 4}) {
        SCOPED_TRACE(a);
        const auto* r = c.row(a);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->deploy, CoordinationNotifier::DeployState::written);
        EXPECT_TRUE(r->reason.isEmpty());
        // The receiver itself is tuned there, and the channel's state (what the
        // Monitor strips and the control dialog show) follows.
        EXPECT_EQ(rig->bus->channel(a)->frequencyKhz(), r->newKhz);
        // The channel's frequency is in MHz. `llround` of it times 1000 compares it with the row's
        // kHz without floating-point error.
        EXPECT_EQ(std::llround(notifier(a).frequency * 1000), r->newKhz);
        EXPECT_DOUBLE_EQ(r->currentMhz, r->newKhz / 1000.0);
    }
}

TEST_F(CoordinationTest, AWriteThatCannotBeReadBackIsNotCountedAsDeployed)
{
    // `reads` counts how many of receiver 03's read requests were dropped, to show that the
    // read-back was tried more than once.
    auto deaf = std::make_shared<bool>(false);
    auto reads = std::make_shared<int>(0);
    scanBus([deaf, reads](const QByteArray& request) {
        // Requests starting with "%03E" are the frequency read-back of receiver 03, per the
        // comment below. Its write ("#03E") still goes through.
        const bool drop = *deaf && request.startsWith("%03E");
        *reads += drop ? 1 : 0;
        return drop;
    });
    auto& c = coordination();
    run(c.calculate());
    ASSERT_EQ(c.placed(), 4);
    listenWrites();
    *deaf = true; // receiver 03 takes its write but its frequency read goes unanswered
    run(c.deploy());
    EXPECT_EQ(c.row(3)->deploy, CoordinationNotifier::DeployState::failed);
    // Here the write was confirmed but its effect could not be checked. The row still counts as
    // failed, with a reason that tells this case apart from an unconfirmed write.
    EXPECT_EQ(c.row(3)->reason, QStringLiteral("It confirmed the write; its frequency could not be read back"));
    EXPECT_GE(*reads, 2) << "read back once more before giving up";
    // Only receiver 03's event line is checked for the failed outcome and its reason.
    for (const ChannelWrite& w : lines(QStringLiteral("deploy")))
        if (w.address == 3) {
            EXPECT_TRUE(w.value.endsWith(QStringLiteral(": failed: ") + c.row(3)->reason)) << w.value.toStdString();
        }
    for (int a : {1, 2, 4})
        EXPECT_EQ(c.row(a)->deploy, CoordinationNotifier::DeployState::written) << a;
}

TEST_F(CoordinationTest, ABusScanIsRefusedWhileTheDeployWrites)
{
    scanBus();
    auto& c = coordination();
    run(c.calculate());
    ASSERT_EQ(c.placed(), 4);
    // `t0` marks the bus time, so counts taken afterwards include only this deploy's requests.
    const qint64 t0 = rig->bus->elapsedMs();
    auto deploying = c.deploy();
    // This waits for the first write request to receiver 01 after `t0`, so the scan below is asked
    // for while the deploy is under way.
    ASSERT_TRUE(spinUntil([&] { return rig->count(1, '#', 'E', t0) >= 1; }));
    // A scan would clear the channels and close the link under the writes.
    auto refused = VorelProviders::startScan(*ref);
    // The refused scan is ready at once, without touching the bus, and its result is false.
    ASSERT_TRUE(refused.isReady());
    EXPECT_FALSE(run(std::move(refused)));
    // The deploy is then let finish. The refused scan has left it and every receiver's write
    // intact.
    run(std::move(deploying));
    EXPECT_EQ(c.deployFailures(), 0);
    for (int a = 1; a <= 4; ++a)
        EXPECT_EQ(rig->bus->channel(a)->frequencyKhz(), c.row(a)->newKhz) << a;
    // The deploy holds a long-operation slot while it writes, and that slot is what turns the scan
    // away. Once the deploy is done, no operation holds one.
    EXPECT_FALSE(LongOperations::of(*ref).anyRunning()) << "the deploy gave its hold back";
}

TEST_F(CoordinationTest, AWindowClosedDuringTheDeployEndsItWithoutTouchingWhatIsGone)
{
    auto deaf = std::make_shared<bool>(false);
    // Only receiver 02's write ("#02E") is dropped, so the deploy stalls on 02 until its time-out.
    scanBus([deaf](const QByteArray& request) { return *deaf && request.startsWith("#02E"); });
    auto& c = coordination();
    run(c.calculate());
    ASSERT_EQ(c.placed(), 4);
    const qint64 t0 = rig->bus->elapsedMs();
    *deaf = true; // receiver 02's write waits for its time-out
    auto deploying = c.deploy();
    // A read from 01 after `t0` shows that 01's write is done and the deploy has moved on to 02.
    // The short spin that follows lets 02's request go out.
    ASSERT_TRUE(spinUntil([&] { return rig->count(1, '%', 'E', t0) >= 1; }));
    spin(20ms);
    // Receiver 03 has not been written yet: the deploy is still waiting on 02.
    ASSERT_EQ(rig->count(3, '#', 'E', t0), 0);
    // The window and its providers go away while receiver 02 is being written.
    ref.reset();
    // The deploy's task still runs to its end. It must finish without touching the destroyed
    // providers.
    run(std::move(deploying));
    spin(50ms);
    // The extra 50 ms gives any late write time to show. None reaches 03.
    EXPECT_EQ(rig->count(3, '#', 'E', t0), 0) << "nothing written after the window went";
}

TEST_F(CoordinationTest, DeployRefusesAReceiverThatIsGoneAndTellsWhy)
{
    scanBus();
    auto& c = coordination();
    run(c.calculate());
    ASSERT_EQ(c.placed(), 4);
    // With 02 offline, both its write and its read-back time out. The row fails with some reason,
    // and the other three are still written.
    rig->bus->setChannelOnline(2, false); // it stops answering: write and read-back time out
    run(c.deploy());
    EXPECT_EQ(c.row(2)->deploy, CoordinationNotifier::DeployState::failed);
    EXPECT_FALSE(c.row(2)->reason.isEmpty());
    for (int a : {1, 3, 4})
        EXPECT_EQ(rig->bus->channel(a)->frequencyKhz(), c.row(a)->newKhz) << a;
}

TEST_F(CoordinationTest, CalculateKeepsOffCarriersMarkedTvChannelsTypedRangesAndTheFixedTransmitters)
{
    scanBus();
    europe();
    auto& c = coordination();
    // Receiver 04 stays where it is: a fixed transmitter.
    c.setChosen(4, false);
    // The imported scan has one carrier at 484.000 MHz and 40 dBuV, which becomes a scan
    // exclusion. An empty return means the import succeeded.
    ASSERT_TRUE(c.importScan(scanFile(484.0, 40.0), QStringLiteral("venue.csv")).isEmpty());
    // Marking channel 21 unusable takes 470-478 MHz out of the search.
    c.toggleTvChannel(21);
    // The typed range 480-482 MHz is excluded as well. An empty return means it was accepted.
    ASSERT_TRUE(c.addTypedExclusion(QStringLiteral("480.000-482.000")).isEmpty());
    run(c.calculate());
    // Three chosen receivers are placed; the fixed 04 is not counted.
    ASSERT_EQ(c.placed(), 3);
    EXPECT_EQ(c.resultText(), QStringLiteral("All 3 receivers have a frequency."));

    // The fixed transmitter's frequency comes from the channel's state, in MHz rounded to kHz.
    const long long fixed = std::llround(notifier(4).frequency * 1000);
    ASSERT_GT(fixed, 0);
    EXPECT_EQ(c.row(4)->newKhz, 0);
    std::vector<long long> all = c.computedKhz();
    ASSERT_EQ(all.size(), 3u);
    for (long long f : all) {
        SCOPED_TRACE(f);
        // The 478000 lower bound is the top of TV channel 21 in the European plan (470-478 MHz).
        EXPECT_GE(f, 478000); // not in TV channel 21
        EXPECT_LE(f, 486000);
        EXPECT_FALSE(f >= 480000 && f <= 482000);
        // 350 kHz is the clearance the test asks from the imported carrier at 484.000 MHz.
        EXPECT_GE(std::llabs(f - 484000), 350); // the carrier of the imported scan
        // Every result sits on the 25 kHz grid.
        EXPECT_EQ(f % 25, 0);
        // The notifier's own list of exclusions is checked too, so the test and the code agree on
        // what is barred.
        EXPECT_FALSE(inside(f, c.exclusions()));
    }
    // An independent check of every pair (fixed transmitter included) against
    // the spacing and the two-transmitter third-order products.
    all.push_back(fixed);
    for (size_t i = 0; i < all.size(); ++i)
        for (size_t j = 0; j < all.size(); ++j) {
            if (i == j)
                continue;
            // Every pair must be at least 350 kHz apart, in both orders.
            EXPECT_GE(std::llabs(all[i] - all[j]), 350);
            // This is the third-order product of two transmitters. For example, 479000 and 478500
            // give 2·479000 − 478500 = 479500.
            const long long im3 = 2 * all[i] - all[j];
            for (size_t k = 0; k < all.size(); ++k) {
                if (k != i && k != j) {
                    // No third carrier may sit within 100 kHz of a product formed by the other
                    // two.
                    EXPECT_GE(std::llabs(im3 - all[k]), 100) << all[i] << " " << all[j] << " " << all[k];
                }
            }
        }
}

TEST_F(CoordinationTest, WhenFewerFitThanReceiversItSaysHowManyWerePlaced)
{
    scanBus();
    europe();
    auto& c = coordination();
    // 484.925-486.000 MHz left and 500 kHz between carriers, products not
    // counted: room for exactly three.
    FrequencyCoordination::Rules wide;
    // These rules ask for 500 kHz between carriers and count no intermodulation products, which
    // makes the fit a simple count.
    wide.spacingKhz = 500;
    wide.im3Khz = 0;
    wide.im3x3Khz = 0;
    c.setRules(wide);
    // The range 470-484.9 excludes up to 484900 kHz, so the grid starts again at 484925. That
    // leaves 484925, 485425 and 485925; a fourth would need 486425, above 486000.
    ASSERT_TRUE(c.addTypedExclusion(QStringLiteral("470-484.9")).isEmpty());
    run(c.calculate());
    EXPECT_EQ(c.placed(), 3);
    // The text gives how many were placed, out of how many, and how many are left without a
    // frequency.
    EXPECT_EQ(c.resultText(), QStringLiteral("Only 3 of 4 frequencies fit: 1 receiver has none."));
    EXPECT_EQ(c.computedKhz().size(), 3u);
    int without = 0;
    for (const auto& r : c.rows())
        if (r.newKhz == 0) {
            ++without;
            // A receiver that got no frequency gets this reason, and its `newKhz` stays 0.
            EXPECT_EQ(r.reason, QStringLiteral("No compatible frequency left in its range"));
        }
    EXPECT_EQ(without, 1);

    // Both TV channels of the range marked: nothing is left.
    c.toggleTvChannel(21);
    c.toggleTvChannel(22);
    run(c.calculate());
    EXPECT_EQ(c.placed(), 0);
    EXPECT_EQ(c.resultText(), QStringLiteral("No frequency fits for the 4 receivers."));
    EXPECT_TRUE(c.computedKhz().empty());
}

TEST_F(CoordinationTest, TheSweepOfTheMeasuringReceiverExcludesItsCarriersAboveItsSquelchThreshold)
{
    scanBus();
    auto& c = coordination();
    // A sweep with the transmitters off: every carrier is a foreign one.
    c.setOwnCarriersAreOurs(false);
    // Receiver 01 is selected, and its spectrum provider is set up the way the spectrum screen
    // does it.
    ref->set(gSelectedAddressProvider, 1);
    auto& spectrum = VorelProviders::getSpectrumProvider(*ref, 1)->read();
    run(notifier(1).initForSpectrumHome());
    run(spectrum.initWithAddress(1));
    // Two measured spots: one above the squelch threshold, one below.
    const double threshold = notifier(1).sqThresholdDbuv;
    ASSERT_GT(threshold, 0);
    EXPECT_DOUBLE_EQ(c.thresholdDbuv(), threshold);
    // Spots are fed straight into the spectrum: one 10 dB above the threshold at 475 MHz, one 1 dB
    // below it at 479 MHz.
    spectrum._updateFrequencyStrength(475.0, threshold + 10, 25);
    spectrum._updateFrequencyStrength(479.0, threshold - 1, 25);
    const auto zones = c.scanExclusions();
    ASSERT_EQ(zones.size(), 1u);
    // The zone is ±349 kHz around the carrier, so a frequency 350 kHz away stays usable.
    EXPECT_EQ(zones[0], (RangeKhz{475000 - 349, 475000 + 349})); // a carrier exactly 350 kHz away is allowed
    // A threshold set by the operator overrides the receiver's.
    c.setThresholdDbuv(threshold - 5);
    EXPECT_EQ(c.scanExclusions().size(), 2u);
    // Clearing the operator's threshold goes back to the receiver's, and the 479 MHz spot drops
    // out again.
    c.setThresholdDbuv(std::nullopt);
    EXPECT_EQ(c.scanExclusions().size(), 1u);
}

TEST_F(CoordinationTest, TheSearchRunsOnAWorkerThreadWhileTheEventLoopGoesOn)
{
    scanBus();
    auto& c = coordination();
    // A search that holds until the test lets it go.
    struct Gate {
        std::mutex m;
        std::condition_variable cv;
        bool open = false;
        std::atomic<bool> entered{false};
        std::atomic<bool> onUiThread{false};
    };
    auto gate = std::make_shared<Gate>();
    QThread* ui = QThread::currentThread();
    CoordinationNotifier::setEngineForTests([gate, ui](const FrequencyCoordination::Input& input) {
        // The engine records which thread runs it. The test needs the search off the UI thread.
        gate->onUiThread = QThread::currentThread() == ui;
        gate->entered = true;
        std::unique_lock lock(gate->m);
        // On the UI thread nothing could open the gate: then it gives up after a while.
        gate->cv.wait_for(lock, 3s, [&] { return gate->open; });
        // Once the gate opens, the real coordination does the work, so the result is a normal one.
        return FrequencyCoordination::coordinate(input);
    });
    auto task = c.calculate();
    ASSERT_TRUE(spinUntil([&] { return gate->entered.load(); }));
    EXPECT_FALSE(gate->onUiThread.load());
    // Meanwhile the event loop goes on: timers fire, the operator's changes are taken.
    bool fired = false;
    // A zero-delay timer fires only if the event loop turns while the search is blocked.
    QTimer::singleShot(0, [&] { fired = true; });
    EXPECT_TRUE(spinUntil([&] { return fired; }));
    EXPECT_TRUE(c.isCalculating());
    EXPECT_FALSE(task.isReady());
    {
        // `open` is set under the mutex the engine waits on, so the wait's predicate sees it
        // before the notify.
        const std::lock_guard lock(gate->m);
        gate->open = true;
    }
    gate->cv.notify_all();
    // The task finishes after the gate opens, and the placed count comes from the real search.
    ASSERT_TRUE(spinUntil([&] { return task.isReady(); }));
    EXPECT_FALSE(c.isCalculating());
    EXPECT_EQ(c.placed(), 4);
}

TEST_F(CoordinationTest, ABadTypedExclusionIsRefusedWithAMessageAndChangesNothing)
{
    auto& c = coordination();
    // Spaces around the numbers and the dash are accepted, and MHz become kHz: 520.5 gives 520500.
    ASSERT_TRUE(c.addTypedExclusion(QStringLiteral(" 520.5 - 524 ")).isEmpty());
    ASSERT_EQ(c.typedExclusions(), (std::vector<RangeKhz>{{520500, 524000}}));
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"", "\"\" is not a range: type LOW-HIGH in MHz, LOW below HIGH, e.g. 520.000-524.000"},
        {"abc", "\"abc\" is not a range: type LOW-HIGH in MHz, LOW below HIGH, e.g. 520.000-524.000"},
        {"524-520", "\"524-520\" is not a range: type LOW-HIGH in MHz, LOW below HIGH, e.g. 520.000-524.000"},
        {"520-", "\"520-\" is not a range: type LOW-HIGH in MHz, LOW below HIGH, e.g. 520.000-524.000"},
        {"-5-10", "\"-5-10\" is not a range: type LOW-HIGH in MHz, LOW below HIGH, e.g. 520.000-524.000"},
        {"520000-524000", "\"520000-524000\" lies outside 30-3000 MHz: type the range in MHz, e.g. 520.000-524.000"},
    };
    int notifications = 0;
    // `sub` keeps the listener registered for the rest of the test.
    auto sub = c.addListener([&] { ++notifications; });
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        EXPECT_EQ(c.addTypedExclusion(QString::fromUtf8(k.text)), QString::fromUtf8(k.message));
    }
    // A refused range notifies no listener and leaves the earlier range alone.
    EXPECT_EQ(notifications, 0);
    EXPECT_EQ(c.typedExclusions(), (std::vector<RangeKhz>{{520500, 524000}}));
}

TEST_F(CoordinationTest, AnImportedScanBecomesTheReferenceAndABrokenOneChangesNothing)
{
    auto& c = coordination();
    ASSERT_TRUE(c.importScan(scanFile(484.0, 40.0), QStringLiteral("venue.csv")).isEmpty());
    // 641 points: one for each 25 kHz step of the file, ends included.
    EXPECT_EQ(c.referenceSpots().size(), 641u);
    EXPECT_TRUE(c.importMessage().startsWith(QStringLiteral("venue.csv: Read 641 points")));
    EXPECT_TRUE(c.importMessage().contains(QStringLiteral("dBuV")));

    // The level "abc" fails the parse. The error names the file, and everything from the earlier
    // import stays.
    const QString error = c.importScan("MHz,dBuV\n470.000,abc\n", QStringLiteral("broken.csv"));
    EXPECT_TRUE(error.startsWith(QStringLiteral("\"broken.csv\" was not read: "))) << error.toStdString();
    EXPECT_EQ(c.referenceSpots().size(), 641u);
    EXPECT_TRUE(c.importMessage().startsWith(QStringLiteral("venue.csv")));

    // Clearing the reference also removes its message and every exclusion the scan produced.
    c.clearReference();
    EXPECT_FALSE(c.hasReference());
    EXPECT_TRUE(c.importMessage().isEmpty());
    EXPECT_TRUE(c.scanExclusions().empty());
}

TEST_F(CoordinationTest, TheListIsExportedAsTheCsvWithAddressesAndThePlainFile)
{
    scanBus();
    auto& c = coordination();
    // With 02 unchosen, the list holds only the three placed receivers.
    c.setChosen(2, false);
    run(c.calculate());
    ASSERT_EQ(c.placed(), 3);
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("list.csv"));
    const QString plain = dir.filePath(QStringLiteral("list.txt"));
    ASSERT_TRUE(c.exportList(csv, plain).isEmpty());
    QFile csvFile(csv), plainFile(plain);
    ASSERT_TRUE(csvFile.open(QIODevice::ReadOnly));
    ASSERT_TRUE(plainFile.open(QIODevice::ReadOnly));
    // Splitting on '\n' leaves each line's trailing '\r', since the CSV lines end in CR LF.
    const QList<QByteArray> csvLines = csvFile.readAll().split('\n');
    ASSERT_GE(csvLines.size(), 4);
    // The header is exactly "address,name,frequency_mhz".
    EXPECT_EQ(csvLines[0], QByteArray("address,name,frequency_mhz\r"));
    // Addresses are two digits, zero-padded. Unchosen 02 is skipped, so 03 follows 01.
    EXPECT_TRUE(csvLines[1].startsWith("01,CH1,")) << csvLines[1].toStdString();
    EXPECT_TRUE(csvLines[2].startsWith("03,CH3,")) << csvLines[2].toStdString();
    EXPECT_EQ(plainFile.readAll(), c.listPlain());
    // The plain list has one line per placed receiver.
    EXPECT_EQ(c.listPlain().count('\n'), 3);

    // The folder does not exist, so saving fails, and the error names only the file's name.
    const QString error = c.exportList(dir.filePath(QStringLiteral("no/such/folder/list.csv")), {});
    EXPECT_TRUE(error.startsWith(QStringLiteral("Could not save \"list.csv\": "))) << error.toStdString();
}

TEST_F(CoordinationTest, AnyInputChangedAfterCalculateMakesTheResultStaleUntilCalculatedAgain)
{
    scanBus();
    europe();
    auto& c = coordination();
    using Step = std::function<void(CoordinationNotifier&)>;
    struct Case {
        const char* what;
        Step change;
        // `before` is empty by default. The `if` below runs it only where a case sets one.
        Step before = {}; // what the calculation starts from
    };
    const Case cases[] = {
        {"a receiver unchecked: a fixed transmitter now", [](auto& n) { n.setChosen(4, false); }},
        {"an exclusion over a placed frequency",
         [](auto& n) {
             // The exclusion is ±100 kHz around receiver 02's result. For 474000 that is
             // "473.900-474.100".
             const long long f = n.row(2)->newKhz;
             ASSERT_TRUE(n.addTypedExclusion(QStringLiteral("%1-%2")
                                                 .arg((f - 100) / 1000.0, 0, 'f', 3)
                                                 .arg((f + 100) / 1000.0, 0, 'f', 3))
                             .isEmpty());
         }},
        {"the threshold", [](auto& n) { n.setThresholdDbuv(n.thresholdDbuv() - 5); }},
        {"a rule",
         [](auto& n) {
             auto r = n.rules();
             r.spacingKhz += 25;
             n.setRules(r);
         }},
        {"a TV channel marked", [](auto& n) { n.toggleTvChannel(22); }},
        {"a reference imported", [](auto& n) { n.importScan(scanFile(484.0, 40.0), QStringLiteral("venue.csv")); }},
        {"the reference cleared", [](auto& n) { n.clearReference(); },
         [](auto& n) { n.importScan(scanFile(484.0, 40.0), QStringLiteral("venue.csv")); }},
        {"moving only the receivers in conflict", [](auto& n) { n.setMoveOnlyConflicts(!n.moveOnlyConflicts()); }},
    };
    QTemporaryDir dir;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        if (k.before)
            k.before(c);
        // Each case starts from a fresh result, so any staleness comes from its change alone.
        run(c.calculate());
        ASSERT_GT(c.placed(), 0);
        ASSERT_FALSE(c.isStale());
        const QString fresh = c.resultText();
        ASSERT_NE(fresh, CoordinationNotifier::kStaleText);
        k.change(c);
        EXPECT_TRUE(c.isStale());
        // While stale, the result text is replaced by the stale text.
        EXPECT_EQ(c.resultText(), CoordinationNotifier::kStaleText);
        // Neither put on air nor written to a file.
        const qint64 t0 = rig->bus->elapsedMs();
        // A stale result is not deployed: no write request reaches any receiver after `t0`.
        run(c.deploy());
        for (int a = 1; a <= 4; ++a)
            EXPECT_EQ(rig->count(a, '#', 'E', t0), 0) << a;
        // Export returns the stale text as its error and creates no file.
        EXPECT_EQ(c.exportList(dir.filePath(QStringLiteral("list.csv")), {}), CoordinationNotifier::kStaleText);
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("list.csv"))));
        // Calculated again, it is fresh.
        run(c.calculate());
        EXPECT_FALSE(c.isStale());
        EXPECT_NE(c.resultText(), CoordinationNotifier::kStaleText);
        // Back to the start for the next case.
        c.setChosen(4, true);
        c.clearTypedExclusions();
        c.setThresholdDbuv(std::nullopt);
        c.setRules({});
        if (c.isTvChannelUnusable(22))
            c.toggleTvChannel(22);
        c.clearReference();
        c.setMoveOnlyConflicts(false);
    }
}

TEST_F(CoordinationTest, ARescanAfterADeployEmptiesTheTableAndTheLabelSaysNothingOfTheOldResult)
{
    scanBus();
    auto& c = coordination();
    run(c.calculate());
    ASSERT_EQ(c.resultText(), QStringLiteral("All 4 receivers have a frequency."));
    run(c.deploy());
    // The rescan below starts after a clean deploy.
    ASSERT_EQ(c.deployFailures(), 0);
    auto scanning = VorelProviders::startScan(*ref);
    ASSERT_TRUE(spinUntil([&] { return ref->read(VorelProviders::chInfoListProvider).size() == 4; }, 20000ms));
    VorelProviders::stopScan();
    ASSERT_TRUE(spinUntil([&] { return scanning.isReady(); }, 20000ms));
    ASSERT_EQ(c.rows().size(), 4u);
    for (const auto& r : c.rows()) {
        EXPECT_EQ(r.newKhz, 0) << r.address;
        EXPECT_EQ(r.deploy, CoordinationNotifier::DeployState::none) << r.address;
    }
    EXPECT_TRUE(c.computedKhz().empty());
    EXPECT_EQ(c.resultText(), QString()) << c.resultText().toStdString();
    // `placed` of -1 means nothing has been calculated. The rescan rebuilt the rows without the
    // old result.
    EXPECT_EQ(c.placed(), -1);
    EXPECT_FALSE(c.isStale());
}

TEST_F(CoordinationTest, ACancelledCalculationLeavesTheTableAsItWas)
{
    scanBus();
    auto& c = coordination();
    run(c.calculate());
    ASSERT_EQ(c.placed(), 4);
    // The earlier result is kept, to show that the cancelled search leaves it as it was.
    const std::vector<long long> before = c.computedKhz();
    // A search that holds until the test lets it go, then finds other frequencies.
    struct Gate {
        std::mutex m;
        std::condition_variable cv;
        bool open = false;
        std::atomic<bool> entered{false};
    };
    auto gate = std::make_shared<Gate>();
    CoordinationNotifier::setEngineForTests([gate](const FrequencyCoordination::Input& input) {
        gate->entered = true;
        std::unique_lock lock(gate->m);
        // The 10 s limit ends the wait if the gate is never opened.
        gate->cv.wait_for(lock, 10s, [&] { return gate->open; });
        FrequencyCoordination::Result r;
        for (const auto& range : input.receivers)
            r.assignments.push_back({range.lowKhz, 0, 0});
        r.placed = static_cast<int>(r.assignments.size());
        return r;
    });
    // Rules other than the defaults make the table stale before the new search starts.
    c.setRules({400, 100, 50, 50, false});
    auto task = c.calculate();
    ASSERT_TRUE(spinUntil([&] { return gate->entered.load(); }));
    ASSERT_TRUE(c.isCalculating());
    // Cancelling clears the calculating state at once, while the engine is still blocked.
    c.cancelCalculation();
    EXPECT_FALSE(c.isCalculating());
    // The operator may go on at once; the calculation's coroutine ends.
    EXPECT_TRUE(spinUntil([&] { return task.isReady(); }));
    EXPECT_EQ(c.computedKhz(), before);
    EXPECT_EQ(c.resultText(), CoordinationNotifier::kStaleText) << "the rule changed since the table's calculation";
    {
        const std::lock_guard lock(gate->m);
        gate->open = true;
    }
    gate->cv.notify_all();
    // Opening the gate lets the engine return. The 100 ms spin gives that late result time to
    // arrive, and it is ignored.
    spin(100ms);
    EXPECT_EQ(c.computedKhz(), before) << "the late result of the cancelled search is dropped";
    EXPECT_FALSE(c.isCalculating());
}

TEST_F(CoordinationTest, AWriteWhoseReplyWasLostIsReadBackAndCountsWhereTheReceiverStands)
{
    // Receiver 03 hears its frequency write and tunes; the reply never comes back.
    auto armed = std::make_shared<bool>(false);
    auto lose = std::make_shared<bool>(false);
    // The request filter never drops anything. It only arms `lose` when receiver 03's write goes
    // out, so the receiver does tune.
    scanBus([armed, lose](const QByteArray& request) {
        if (*armed && request.startsWith("#03E"))
            *lose = true;
        return false;
    },
            [lose](const QByteArray& reply) {
                // Only the first reply from 03 ("$03") after that write is dropped. `lose` is
                // cleared, so the read-back's reply comes through.
                if (!*lose || !reply.startsWith("$03"))
                    return false;
                *lose = false;
                return true;
            });
    auto& c = coordination();
    run(c.calculate());
    ASSERT_EQ(c.placed(), 4);
    listenWrites();
    *armed = true;
    run(c.deploy());
    const long long wanted = c.row(3)->newKhz;
    ASSERT_EQ(rig->bus->channel(3)->frequencyKhz(), wanted) << "the receiver moved";
    // The read-back matched the wanted frequency, so the row counts as written, with the lost
    // reply kept as its reason.
    EXPECT_EQ(c.row(3)->deploy, CoordinationNotifier::DeployState::written);
    const QString mhz = QString::number(wanted / 1000.0, 'f', 3);
    EXPECT_EQ(c.row(3)->reason, QStringLiteral("its reply was lost; it reads back %1 MHz").arg(mhz));
    EXPECT_EQ(std::llround(notifier(3).frequency * 1000), wanted) << "the channel's state follows";
    EXPECT_DOUBLE_EQ(c.row(3)->currentMhz, wanted / 1000.0);
    EXPECT_EQ(c.deployFailures(), 0);
    const auto deploys = lines(QStringLiteral("deploy"));
    ASSERT_EQ(deploys.size(), 4u);
    // The third event is receiver 03's, since the deploy writes in address order. Its outcome
    // carries the reason in brackets.
    EXPECT_TRUE(deploys[2].value.endsWith(
        QStringLiteral("%1 MHz: written (its reply was lost; it reads back %1 MHz)").arg(mhz)))
        << deploys[2].value.toStdString();
}

TEST_F(CoordinationTest, APartialDeployThatLeavesAClashOnAirNamesThePairAndCoordinatesAgainAroundIt)
{
    // 02's write never reaches it: it stays on 474.000, where 01 is sent.
    auto deaf = std::make_shared<bool>(false);
    scanBus([deaf](const QByteArray& request) { return *deaf && request.startsWith("#02E"); }, {},
            {{1, 471.0}, {2, 474.0}, {3, 477.0}, {4, 481.5}});
    auto& c = coordination();
    CoordinationNotifier::setEngineForTests([](const FrequencyCoordination::Input& input) {
        FrequencyCoordination::Result r;
        // A fixed plan sends receiver 01 to 474000, where 02 stays once its write is dropped. `i %
        // 4` repeats the plan if there are more receivers.
        const long long plan[] = {474000, 483000, 471500, 485500};
        for (size_t i = 0; i < input.receivers.size(); ++i)
            r.assignments.push_back({plan[i % 4], 0, 0});
        r.placed = static_cast<int>(r.assignments.size());
        return r;
    });
    run(c.calculate());
    ASSERT_EQ(c.row(1)->newKhz, 474000);
    *deaf = true;
    run(c.deploy());
    ASSERT_EQ(c.deployFailures(), 1);
    ASSERT_EQ(rig->bus->channel(2)->frequencyKhz(), 474000);
    ASSERT_EQ(rig->bus->channel(1)->frequencyKhz(), 474000);
    // After a deploy the frequencies on air are checked, and a clash left by a failed write is
    // named by both receivers and the frequency.
    EXPECT_TRUE(c.airCheckDone());
    EXPECT_EQ(c.airCheckTitle(), QStringLiteral("After the deploy"));
    EXPECT_TRUE(c.airConflicts().contains(QStringLiteral("01 CH1 and 02 CH2 are both on 474.000 MHz")))
        << c.airConflicts().join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(c.canCoordinateAgain());

    // The real search is back, and 02 hears writes again, for the second round.
    CoordinationNotifier::setEngineForTests({});
    *deaf = false;
    run(c.coordinateAgainWithFailedFixed());
    // The receiver that failed is unchosen, and it becomes a fixed transmitter at its current
    // 474000.
    EXPECT_FALSE(c.row(2)->chosen) << "the receiver that did not move is fixed where it stands";
    const auto input = c.buildInput();
    EXPECT_NE(std::find(input.fixedKhz.begin(), input.fixedKhz.end(), 474000), input.fixedKhz.end());
    for (int a : {1, 3, 4}) {
        ASSERT_GT(c.row(a)->newKhz, 0) << a;
        // Every other receiver keeps the 350 kHz spacing from that fixed carrier.
        EXPECT_GE(std::llabs(c.row(a)->newKhz - 474000), 350) << a;
    }
    // Deployed, the set on air is clean.
    run(c.deploy());
    EXPECT_EQ(c.deployFailures(), 0);
    EXPECT_TRUE(c.airCheckDone());
    EXPECT_TRUE(c.airConflicts().isEmpty()) << c.airConflicts().join(QLatin1Char('\n')).toStdString();
}

TEST_F(CoordinationTest, AfterASweepAnUncheckedMeasuringReceiverIsFixedWhereItsTransmitterIs)
{
    scanBus();
    auto& c = coordination();
    const long long own = rig->bus->channel(1)->frequencyKhz();
    ref->set(gSelectedAddressProvider, 1);
    auto spectrum = VorelProviders::getSpectrumProvider(*ref, 1);
    run(notifier(1).initForSpectrumHome());
    run(spectrum->read().initWithAddress(1));
    auto holder = VorelProviders::getChannelProvider(*ref, 1);
    // A sweep of receiver 01 retunes it. The test asks only that it ends up off its starting
    // frequency.
    ASSERT_TRUE(run(spectrum->read().runSpectrum(holder->shared(), false, 125)));
    ASSERT_NE(rig->bus->channel(1)->frequencyKhz(), own) << "the sweep left it elsewhere";
    c.setChosen(1, false);
    // Once unchosen, 01 is fixed at its transmitter's frequency, `own`, not at the frequency the
    // sweep left it on.
    EXPECT_EQ(c.buildInput().fixedKhz, (std::vector<long long>{own}));
    EXPECT_EQ(std::llround(c.row(1)->ownMhz * 1000), own);
}

TEST_F(CoordinationTest, TheCurrentPlanCheckNamesEachConflictAndOnlyTheReceiversInConflictMove)
{
    // 01 and 02 on one frequency; 03 and 04 clean.
    scanBus({}, {}, {{1, 474.0}, {2, 474.0}, {3, 477.0}, {4, 481.5}}, false);
    auto& c = coordination();
    ASSERT_TRUE(c.moveOnlyConflicts());
    // The check works on the receivers' current frequencies and names the one pair on 474.000 MHz.
    c.checkCurrentPlan();
    EXPECT_EQ(c.airCheckTitle(), QStringLiteral("Current plan"));
    ASSERT_EQ(c.airConflicts().size(), 1);
    EXPECT_TRUE(c.airConflicts()[0].endsWith(QStringLiteral("are both on 474.000 MHz")))
        << c.airConflicts()[0].toStdString();

    run(c.calculate());
    // Of the clashing pair, only one moves. Here it is 02, and the rest are kept.
    EXPECT_EQ(c.resultText(), QStringLiteral("All 4 receivers have a frequency. 3 kept where they are, 1 moved."));
    for (int a : {1, 3, 4}) {
        EXPECT_TRUE(c.row(a)->kept) << a;
        EXPECT_EQ(c.row(a)->newKhz, rig->bus->channel(a)->frequencyKhz()) << a;
    }
    EXPECT_FALSE(c.row(2)->kept);
    // The planned changes list only the moved receiver, with its old and new frequency.
    const auto changes = c.plannedChanges();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].address, 2);
    EXPECT_EQ(changes[0].fromKhz, 474000);
    EXPECT_EQ(changes[0].toKhz, c.row(2)->newKhz);

    // Only 02 is written; then it goes back.
    const qint64 t0 = rig->bus->elapsedMs();
    run(c.deploy());
    // Kept receivers get no write request during the deploy.
    for (int a : {1, 3, 4})
        EXPECT_EQ(rig->count(a, '#', 'E', t0), 0) << a;
    EXPECT_EQ(rig->bus->channel(2)->frequencyKhz(), c.row(2)->newKhz);
    EXPECT_TRUE(c.airConflicts().isEmpty());
    ASSERT_TRUE(c.canRestore());
    // The restore writes 02 back to where it stood before the deploy, after which nothing is left
    // to restore. The air check then finds the clash with 01 again.
    run(c.restorePreviousFrequencies());
    EXPECT_EQ(rig->bus->channel(2)->frequencyKhz(), 474000);
    EXPECT_FALSE(c.canRestore());
    EXPECT_EQ(c.airCheckTitle(), QStringLiteral("After the restore"));
    EXPECT_EQ(c.airConflicts().size(), 1) << "back on one frequency with 01";
}

TEST_F(CoordinationTest, ACarrierOnAChosenReceiversOwnFrequencyIsOursNotAnExclusion)
{
    scanBus({}, {}, {{1, 474.0}, {2, 477.0}, {3, 479.5}, {4, 483.0}}, false);
    auto& c = coordination();
    // A sweep with our transmitters on: 01's carrier and a foreign one at 485.000.
    QByteArray scan = "MHz,dBuV\n";
    for (int khz = 470000; khz <= 486000; khz += 25)
        scan += QByteArray::number(khz / 1000.0, 'f', 3) + (khz == 474000 || khz == 485000 ? ",40\n" : ",2\n");
    ASSERT_TRUE(c.importScan(scan, QStringLiteral("show.csv")).isEmpty());
    ASSERT_TRUE(c.ownCarriersAreOurs());
    // Only the foreign carrier at 485000 is excluded, ±349 kHz around it.
    EXPECT_EQ(c.scanExclusions(), (std::vector<RangeKhz>{{484651, 485349}}));
    // The carrier on 01's own frequency becomes an own-carrier zone instead, with the same ±349
    // kHz width.
    EXPECT_EQ(c.ownCarrierZones(), (std::vector<RangeKhz>{{473651, 474349}}));
    run(c.calculate());
    // Its own carrier does not count against 01, so it keeps 474000.
    EXPECT_TRUE(c.row(1)->kept) << "its own carrier does not push it away";
    EXPECT_EQ(c.row(1)->newKhz, 474000);

    c.setOwnCarriersAreOurs(false);
    // Treated as foreign, both carriers become exclusions, and there are no own zones.
    EXPECT_EQ(c.scanExclusions().size(), 2u);
    EXPECT_TRUE(c.ownCarrierZones().empty());
    run(c.calculate());
    EXPECT_FALSE(c.row(1)->kept);
    // 01 must now move at least 350 kHz from its own former frequency.
    EXPECT_GE(std::llabs(c.row(1)->newKhz - 474000), 350);
}

} // namespace
