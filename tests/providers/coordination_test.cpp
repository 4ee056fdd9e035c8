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
    s.noiseFloorDbuv = 0;
    s.jitterDb = 0;
    for (auto& u : s.units)
        for (auto& c : u.channels) {
            c.steps = 640;
            c.transmitter.on = false;
        }
}

// A two-column scan in dBuV over 470-486 MHz, quiet but for one carrier.
QByteArray scanFile(double carrierMhz, double carrierDbuv)
{
    QByteArray out = "MHz,dBuV\n";
    for (int khz = 470000; khz <= 486000; khz += 25) {
        const double level = khz == std::lround(carrierMhz * 1000) ? carrierDbuv : 2.0;
        out += QByteArray::number(khz / 1000.0, 'f', 3) + ',' + QByteArray::number(level, 'f', 1) + '\n';
    }
    return out;
}

bool inside(long long khz, const std::vector<RangeKhz>& ranges)
{
    for (const RangeKhz& r : ranges)
        if (khz >= r.lowKhz && khz <= r.highKhz)
            return true;
    return false;
}

class CoordinationTest : public HolderTest {
protected:
    void SetUp() override
    {
        HolderTest::SetUp();
        FilePathHelper::setAppDataFolderOverride(settingsDir.path());
        QvSharedPreferences::resetShared();
    }
    void TearDown() override
    {
        CoordinationNotifier::setEngineForTests({});
        writes.cancel();
        HolderTest::TearDown();
        QvSharedPreferences::resetShared();
        FilePathHelper::clearAppDataFolderOverride();
    }

    // Receivers 1-4 on the bus; a request the filter names never reaches it.
    void scanBus(SimRequestFilter drop = {})
    {
        rig = std::make_unique<SimRig>(addressRange(1, 4), 0.0, std::map<int, double>{}, kRigPort, coordinationBand);
        rig->port.reset();
        rig->port = std::make_unique<SimPort>(kRigPort, rig->bus.get(), std::move(drop));
        // Once 1-4 are in, the scan stops: the empty addresses after them would only wait for their time-outs.
        auto scanning = VorelProviders::startScan(*ref);
        ASSERT_TRUE(spinUntil([&] { return ref->read(VorelProviders::chInfoListProvider).size() == 4; }, 20000ms));
        VorelProviders::stopScan();
        ASSERT_TRUE(spinUntil([&] { return scanning.isReady(); }, 20000ms));
        ASSERT_EQ(coordination().rows().size(), 4u);
    }
    CoordinationNotifier& coordination() { return ref->notifier(gCoordinationProvider); }
    void europe() { run(ref->notifier(gTvChannelProvider).setCountry(QStringLiteral("europe"))); }
    void listenWrites()
    {
        writes = ChannelWriteFeed::listen([this](const ChannelWrite& w) { logged.push_back(w); });
    }

    QTemporaryDir settingsDir;
    Subscription writes;
    std::vector<ChannelWrite> logged;
};

TEST_F(CoordinationTest, DeployWritesEveryReceiverOneAfterTheOtherAndKeepsTheReasonOfTheOneThatFailed)
{
    auto deaf = std::make_shared<bool>(false);
    scanBus([deaf](const QByteArray& request) { return *deaf && request.startsWith("#03E"); });
    auto& c = coordination();
    run(c.calculate());
    ASSERT_EQ(c.placed(), 4);
    ASSERT_EQ(c.wanted(), 4);
    const long long before3 = rig->bus->channel(3)->frequencyKhz();

    listenWrites();
    *deaf = true; // receiver 03 never hears its frequency write
    run(c.deploy());
    EXPECT_FALSE(c.isDeploying());

    const auto* failed = c.row(3);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->deploy, CoordinationNotifier::DeployState::failed);
    EXPECT_EQ(failed->reason, QStringLiteral("The receiver did not confirm the frequency write"));
    EXPECT_EQ(rig->bus->channel(3)->frequencyKhz(), before3);
    EXPECT_EQ(c.deployFailures(), 1);

    std::vector<int> deployed;
    for (const ChannelWrite& w : logged)
        if (w.what == QStringLiteral("deploy"))
            deployed.push_back(w.address);
    EXPECT_EQ(deployed, (std::vector<int>{1, 2, 4}));
    for (int a : {1, 2, 4}) {
        SCOPED_TRACE(a);
        const auto* r = c.row(a);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->deploy, CoordinationNotifier::DeployState::written);
        EXPECT_TRUE(r->reason.isEmpty());
        // The receiver itself is tuned there, and the channel's state (what the
        // Monitor strips and the control dialog show) follows.
        EXPECT_EQ(rig->bus->channel(a)->frequencyKhz(), r->newKhz);
        EXPECT_EQ(std::llround(notifier(a).frequency * 1000), r->newKhz);
        EXPECT_DOUBLE_EQ(r->currentMhz, r->newKhz / 1000.0);
    }
}

TEST_F(CoordinationTest, AWriteThatCannotBeReadBackIsNotCountedAsDeployed)
{
    auto deaf = std::make_shared<bool>(false);
    scanBus([deaf](const QByteArray& request) { return *deaf && request.startsWith("%03E"); });
    auto& c = coordination();
    run(c.calculate());
    ASSERT_EQ(c.placed(), 4);
    listenWrites();
    *deaf = true; // receiver 03 takes its write but its frequency read goes unanswered
    run(c.deploy());
    EXPECT_EQ(c.row(3)->deploy, CoordinationNotifier::DeployState::failed);
    EXPECT_EQ(c.row(3)->reason, QStringLiteral("No answer when its frequency was read back"));
    for (const ChannelWrite& w : logged)
        EXPECT_FALSE(w.address == 3 && w.what == QStringLiteral("deploy"));
    for (int a : {1, 2, 4})
        EXPECT_EQ(c.row(a)->deploy, CoordinationNotifier::DeployState::written) << a;
}

TEST_F(CoordinationTest, ABusScanIsRefusedWhileTheDeployWrites)
{
    scanBus();
    auto& c = coordination();
    run(c.calculate());
    ASSERT_EQ(c.placed(), 4);
    const qint64 t0 = rig->bus->elapsedMs();
    auto deploying = c.deploy();
    ASSERT_TRUE(spinUntil([&] { return rig->count(1, '#', 'E', t0) >= 1; }));
    // A scan would clear the channels and close the link under the writes.
    auto refused = VorelProviders::startScan(*ref);
    ASSERT_TRUE(refused.isReady());
    EXPECT_FALSE(run(std::move(refused)));
    run(std::move(deploying));
    EXPECT_EQ(c.deployFailures(), 0);
    for (int a = 1; a <= 4; ++a)
        EXPECT_EQ(rig->bus->channel(a)->frequencyKhz(), c.row(a)->newKhz) << a;
    EXPECT_FALSE(LongOperations::of(*ref).anyRunning()) << "the deploy gave its hold back";
}

TEST_F(CoordinationTest, AWindowClosedDuringTheDeployEndsItWithoutTouchingWhatIsGone)
{
    auto deaf = std::make_shared<bool>(false);
    scanBus([deaf](const QByteArray& request) { return *deaf && request.startsWith("#02E"); });
    auto& c = coordination();
    run(c.calculate());
    ASSERT_EQ(c.placed(), 4);
    const qint64 t0 = rig->bus->elapsedMs();
    *deaf = true; // receiver 02's write waits for its time-out
    auto deploying = c.deploy();
    ASSERT_TRUE(spinUntil([&] { return rig->count(1, '%', 'E', t0) >= 1; }));
    spin(20ms);
    ASSERT_EQ(rig->count(3, '#', 'E', t0), 0);
    // The window and its providers go away while receiver 02 is being written.
    ref.reset();
    run(std::move(deploying));
    spin(50ms);
    EXPECT_EQ(rig->count(3, '#', 'E', t0), 0) << "nothing written after the window went";
}

TEST_F(CoordinationTest, DeployRefusesAReceiverThatIsGoneAndTellsWhy)
{
    scanBus();
    auto& c = coordination();
    run(c.calculate());
    ASSERT_EQ(c.placed(), 4);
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
    ASSERT_TRUE(c.importScan(scanFile(484.0, 40.0), QStringLiteral("venue.csv")).isEmpty());
    c.toggleTvChannel(21);
    ASSERT_TRUE(c.addTypedExclusion(QStringLiteral("480.000-482.000")).isEmpty());
    run(c.calculate());
    ASSERT_EQ(c.placed(), 3);
    EXPECT_EQ(c.resultText(), QStringLiteral("All 3 receivers have a frequency."));

    const long long fixed = std::llround(notifier(4).frequency * 1000);
    ASSERT_GT(fixed, 0);
    EXPECT_EQ(c.row(4)->newKhz, 0);
    std::vector<long long> all = c.computedKhz();
    ASSERT_EQ(all.size(), 3u);
    for (long long f : all) {
        SCOPED_TRACE(f);
        EXPECT_GE(f, 478000); // not in TV channel 21
        EXPECT_LE(f, 486000);
        EXPECT_FALSE(f >= 480000 && f <= 482000);
        EXPECT_GE(std::llabs(f - 484000), 350); // the carrier of the imported scan
        EXPECT_EQ(f % 25, 0);
        EXPECT_FALSE(inside(f, c.exclusions()));
    }
    // An independent check of every pair (fixed transmitter included) against
    // the spacing and the two-transmitter third-order products.
    all.push_back(fixed);
    for (size_t i = 0; i < all.size(); ++i)
        for (size_t j = 0; j < all.size(); ++j) {
            if (i == j)
                continue;
            EXPECT_GE(std::llabs(all[i] - all[j]), 350);
            const long long im3 = 2 * all[i] - all[j];
            for (size_t k = 0; k < all.size(); ++k) {
                if (k != i && k != j) {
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
    wide.spacingKhz = 500;
    wide.im3Khz = 0;
    wide.im3x3Khz = 0;
    c.setRules(wide);
    ASSERT_TRUE(c.addTypedExclusion(QStringLiteral("470-484.9")).isEmpty());
    run(c.calculate());
    EXPECT_EQ(c.placed(), 3);
    EXPECT_EQ(c.resultText(), QStringLiteral("Only 3 of 4 frequencies fit: 1 receiver has none."));
    EXPECT_EQ(c.computedKhz().size(), 3u);
    int without = 0;
    for (const auto& r : c.rows())
        if (r.newKhz == 0) {
            ++without;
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
    ref->set(gSelectedAddressProvider, 1);
    auto& spectrum = VorelProviders::getSpectrumProvider(*ref, 1)->read();
    run(notifier(1).initForSpectrumHome());
    run(spectrum.initWithAddress(1));
    // Two measured spots: one above the squelch threshold, one below.
    const double threshold = notifier(1).sqThresholdDbuv;
    ASSERT_GT(threshold, 0);
    EXPECT_DOUBLE_EQ(c.thresholdDbuv(), threshold);
    spectrum._updateFrequencyStrength(475.0, threshold + 10, 25);
    spectrum._updateFrequencyStrength(479.0, threshold - 1, 25);
    const auto zones = c.scanExclusions();
    ASSERT_EQ(zones.size(), 1u);
    EXPECT_EQ(zones[0], (RangeKhz{475000 - 349, 475000 + 349})); // a carrier exactly 350 kHz away is allowed
    // A threshold set by the operator overrides the receiver's.
    c.setThresholdDbuv(threshold - 5);
    EXPECT_EQ(c.scanExclusions().size(), 2u);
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
        gate->onUiThread = QThread::currentThread() == ui;
        gate->entered = true;
        std::unique_lock lock(gate->m);
        // On the UI thread nothing could open the gate: then it gives up after a while.
        gate->cv.wait_for(lock, 3s, [&] { return gate->open; });
        return FrequencyCoordination::coordinate(input);
    });
    auto task = c.calculate();
    ASSERT_TRUE(spinUntil([&] { return gate->entered.load(); }));
    EXPECT_FALSE(gate->onUiThread.load());
    // Meanwhile the event loop goes on: timers fire, the operator's changes are taken.
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    EXPECT_TRUE(spinUntil([&] { return fired; }));
    EXPECT_TRUE(c.isCalculating());
    EXPECT_FALSE(task.isReady());
    {
        const std::lock_guard lock(gate->m);
        gate->open = true;
    }
    gate->cv.notify_all();
    ASSERT_TRUE(spinUntil([&] { return task.isReady(); }));
    EXPECT_FALSE(c.isCalculating());
    EXPECT_EQ(c.placed(), 4);
}

TEST_F(CoordinationTest, ABadTypedExclusionIsRefusedWithAMessageAndChangesNothing)
{
    auto& c = coordination();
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
    auto sub = c.addListener([&] { ++notifications; });
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        EXPECT_EQ(c.addTypedExclusion(QString::fromUtf8(k.text)), QString::fromUtf8(k.message));
    }
    EXPECT_EQ(notifications, 0);
    EXPECT_EQ(c.typedExclusions(), (std::vector<RangeKhz>{{520500, 524000}}));
}

TEST_F(CoordinationTest, AnImportedScanBecomesTheReferenceAndABrokenOneChangesNothing)
{
    auto& c = coordination();
    ASSERT_TRUE(c.importScan(scanFile(484.0, 40.0), QStringLiteral("venue.csv")).isEmpty());
    EXPECT_EQ(c.referenceSpots().size(), 641u);
    EXPECT_TRUE(c.importMessage().startsWith(QStringLiteral("venue.csv: Read 641 points")));
    EXPECT_TRUE(c.importMessage().contains(QStringLiteral("dBuV")));

    const QString error = c.importScan("MHz,dBuV\n470.000,abc\n", QStringLiteral("broken.csv"));
    EXPECT_TRUE(error.startsWith(QStringLiteral("\"broken.csv\" was not read: "))) << error.toStdString();
    EXPECT_EQ(c.referenceSpots().size(), 641u);
    EXPECT_TRUE(c.importMessage().startsWith(QStringLiteral("venue.csv")));

    c.clearReference();
    EXPECT_FALSE(c.hasReference());
    EXPECT_TRUE(c.importMessage().isEmpty());
    EXPECT_TRUE(c.scanExclusions().empty());
}

TEST_F(CoordinationTest, TheListIsExportedAsTheCsvWithAddressesAndThePlainFile)
{
    scanBus();
    auto& c = coordination();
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
    const QList<QByteArray> csvLines = csvFile.readAll().split('\n');
    ASSERT_GE(csvLines.size(), 4);
    EXPECT_EQ(csvLines[0], QByteArray("address,name,frequency_mhz\r"));
    EXPECT_TRUE(csvLines[1].startsWith("01,CH1,")) << csvLines[1].toStdString();
    EXPECT_TRUE(csvLines[2].startsWith("03,CH3,")) << csvLines[2].toStdString();
    EXPECT_EQ(plainFile.readAll(), c.listPlain());
    EXPECT_EQ(c.listPlain().count('\n'), 3);

    const QString error = c.exportList(dir.filePath(QStringLiteral("no/such/folder/list.csv")), {});
    EXPECT_TRUE(error.startsWith(QStringLiteral("Could not save \"list.csv\": "))) << error.toStdString();
}

} // namespace
